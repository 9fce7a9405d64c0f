// libarchive as the archive reader calls it: loaded at its first use, not at
// the program's start. Most archives of a collection are zips the reader
// reads itself; loading libarchive and what it pulls in (the ICU and XML
// libraries among them) costs more than reading a hundred of them, and a
// run that meets none of the other formats never pays it.
#pragma once

#ifdef QWIL_HAVE_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>

namespace qwil {

// Every libarchive function the reader calls.
#define QWIL_LIBARCHIVE_FUNCTIONS(X)                                                          \
  X(archive_read_new) X(archive_read_free) X(archive_read_open1) X(archive_read_next_header) \
  X(archive_read_data) X(archive_read_set_callback_data) X(archive_read_set_read_callback)   \
  X(archive_read_set_seek_callback) X(archive_read_set_skip_callback) X(archive_set_error)   \
  X(archive_format) X(archive_filter_count) X(archive_filter_bytes)                          \
  X(archive_read_support_format_zip_seekable) X(archive_read_support_format_7zip)           \
  X(archive_read_support_format_rar) X(archive_read_support_format_rar5)                    \
  X(archive_read_support_format_lha) X(archive_read_support_format_cab)                     \
  X(archive_read_support_format_tar) X(archive_read_support_format_iso9660)                 \
  X(archive_read_support_filter_gzip) X(archive_read_support_filter_bzip2)                  \
  X(archive_read_support_filter_xz) X(archive_read_support_filter_lzma)                     \
  X(archive_read_support_filter_lzip) X(archive_read_support_filter_zstd)                   \
  X(archive_read_support_filter_compress) X(archive_entry_is_encrypted)                     \
  X(archive_entry_size_is_set) X(archive_entry_size) X(archive_entry_filetype)              \
  X(archive_entry_hardlink) X(archive_entry_symlink) X(archive_entry_pathname)              \
  X(archive_entry_pathname_utf8)

// The functions, each under its own name.
struct LibArchive {
#define QWIL_LIBARCHIVE_MEMBER(f) decltype(&::f) f = nullptr;
  QWIL_LIBARCHIVE_FUNCTIONS(QWIL_LIBARCHIVE_MEMBER)
#undef QWIL_LIBARCHIVE_MEMBER
};

// libarchive with every function found, loaded on the first call; nullptr
// when it cannot be loaded or lacks one of them (asked once a run).
const LibArchive* libarchive();

}  // namespace qwil

#endif  // QWIL_HAVE_LIBARCHIVE
