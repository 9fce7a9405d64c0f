#include "extract/libarchive_api.h"

#ifdef QWIL_HAVE_LIBARCHIVE
#include <dlfcn.h>

// A build that names no soname (one linking libarchive itself) takes the one
// libarchive 3 has always had.
#ifndef QWIL_LIBARCHIVE_SONAME
#define QWIL_LIBARCHIVE_SONAME "libarchive.so.13"
#endif

namespace qwil {

namespace {

// The table, filled from the library at handle; false when a function is
// missing.
bool resolve(void* handle, LibArchive& la) {
  bool all = true;
#define QWIL_LIBARCHIVE_RESOLVE(f)                                    \
  la.f = reinterpret_cast<decltype(&::f)>(dlsym(handle, #f)); \
  all = all && la.f != nullptr;
  QWIL_LIBARCHIVE_FUNCTIONS(QWIL_LIBARCHIVE_RESOLVE)
#undef QWIL_LIBARCHIVE_RESOLVE
  return all;
}

// Loads the library the program was built against: by its soname, as the
// dynamic linker would have, else where the build found it. It stays
// loaded for the rest of the run.
const LibArchive* load() {
  static LibArchive la;
  void* handle = dlopen(QWIL_LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
#ifdef QWIL_LIBARCHIVE_PATH
  if (!handle) handle = dlopen(QWIL_LIBARCHIVE_PATH, RTLD_NOW | RTLD_LOCAL);
#endif
  if (!handle) return nullptr;
  if (resolve(handle, la)) return &la;
  dlclose(handle);
  return nullptr;
}

}  // namespace

const LibArchive* libarchive() {
  static const LibArchive* const loaded = load();
  return loaded;
}

}  // namespace qwil

#endif  // QWIL_HAVE_LIBARCHIVE
