# Writes the installed qwil.ini (run by cmake --install): the example
# configuration with every adapter named by its full path in libexec/qwil, so
# that it works whatever PATH holds. Expects QWIL_INI_SOURCE, QWIL_INI_BUILT,
# QWIL_LIBEXEC_DIR, QWIL_DATA_DIR and QWIL_HAVE_LIBARCHIVE from the install rule
# that includes it.

# Staging the same layout in the build tree (cmake -P) gives QWIL_ADAPTER_DIR
# instead, and nothing is installed.
if(DEFINED QWIL_ADAPTER_DIR)
  set(adapter_dir "${QWIL_ADAPTER_DIR}")
elseif(IS_ABSOLUTE "${QWIL_LIBEXEC_DIR}")
  set(adapter_dir "${QWIL_LIBEXEC_DIR}/qwil")
else()
  set(adapter_dir "${CMAKE_INSTALL_PREFIX}/${QWIL_LIBEXEC_DIR}/qwil")
endif()
if(IS_ABSOLUTE "${QWIL_DATA_DIR}")
  set(ini_dir "${QWIL_DATA_DIR}/qwil")
else()
  set(ini_dir "${CMAKE_INSTALL_PREFIX}/${QWIL_DATA_DIR}/qwil")
endif()

file(READ "${QWIL_INI_SOURCE}" ini)
# Without the built-in reader an "@archive" slot could only refuse to run:
# the adapter named on the line above it takes its place.
if(NOT QWIL_HAVE_LIBARCHIVE)
  string(REGEX REPLACE "; adapter: (qwil-[a-z0-9]+)\nprog([1-9])=@archive"
    "; adapter: \\1\nprog\\2=\\1" ini "${ini}")
endif()
# qwil keeps at most 59 characters of a prog value; a longer path would be
# refused, so then the bare names stay and the folder must be on PATH.
string(LENGTH "${adapter_dir}/qwil-unzip" longest)
if(longest GREATER 59)
  message(WARNING "qwil.ini: ${adapter_dir} is too long to name the adapters "
    "(59 characters at most); the installed qwil.ini names them bare, so add "
    "${adapter_dir} to PATH.")
else()
  string(REGEX REPLACE "\nprog([1-9])=qwil-" "\nprog\\1=${adapter_dir}/qwil-" ini "${ini}")
endif()
get_filename_component(built_dir "${QWIL_INI_BUILT}" DIRECTORY)
file(MAKE_DIRECTORY "${built_dir}")
file(WRITE "${QWIL_INI_BUILT}" "${ini}")
if(NOT DEFINED QWIL_ADAPTER_DIR)
  file(INSTALL DESTINATION "${ini_dir}" TYPE FILE FILES "${QWIL_INI_BUILT}")
endif()
