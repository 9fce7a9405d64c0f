// The built-in archive reader. libarchive opens every format the program has
// adapters for except ARJ, ARC and ZOO, in the process and without writing a
// byte to disk; this file is the only user of it.
#include "extract/archive_reader.h"

#include <cstring>

#include "extract/convert.h"

#ifdef QWIL_HAVE_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

namespace qwil {

namespace {

constexpr char kCtrlZ = 0x1A;

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ci(const char* a, size_t n, const std::string& b) {
  if (n != b.size()) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

// Collects member bytes the way a text-mode read of the extracted file
// stores them: CR dropped, nothing after a Ctrl-Z, at most 4094 characters.
struct TextSink {
  std::string text;
  bool ended = false;

  // Takes the next n raw bytes of the member.
  void feed(const char* p, size_t n) {
    for (size_t i = 0; i < n && !ended; ++i) {
      if (p[i] == kCtrlZ || text.size() == kDescReadMax) {
        ended = true;
      } else if (p[i] != '\r') {
        text += p[i];
      }
    }
  }

  // The text as read_description keeps it: a NUL ends the stored string.
  std::string finish() {
    text.resize(strnlen(text.c_str(), text.size()));
    return std::move(text);
  }
};

}  // namespace

bool is_archive_reader(const std::string& prog) { return prog == kArchiveReaderProg; }

std::string member_text(const std::string& raw) {
  TextSink sink;
  sink.feed(raw.data(), raw.size());
  return sink.finish();
}

bool member_matches(const std::string& path, const std::string& name, int& depth) {
  size_t start = 0;
  // Leading "/" and "./" pieces name the root itself.
  for (;;) {
    if (start < path.size() && (path[start] == '/' || path[start] == '\\')) {
      ++start;
    } else if (path.compare(start, 2, "./") == 0 || path.compare(start, 2, ".\\") == 0) {
      start += 2;
    } else {
      break;
    }
  }
  const size_t sep = path.find_last_of("/\\");
  const size_t base = (sep == std::string::npos || sep < start) ? start : sep + 1;
  depth = base > start ? 1 : 0;
  return !name.empty() && equal_ci(path.data() + base, path.size() - base, name);
}

#ifdef QWIL_HAVE_LIBARCHIVE

namespace {

// Raw bytes of one member read through to check its integrity before the
// text counts; what lies beyond is not looked at (a description is short).
constexpr size_t kVerifyMax = size_t{1} << 20;

using FilterFn = int (*)(struct archive*);

// The decompression filters libarchive runs in the process itself. A filter
// it could only serve by starting an outside program (it says so with
// ARCHIVE_WARN) is left out: no archive may make the reader run a program.
struct Filters {
  FilterFn fn[8];
  int count = 0;
  Filters() {
    const FilterFn all[] = {archive_read_support_filter_gzip,  archive_read_support_filter_bzip2,
                            archive_read_support_filter_xz,    archive_read_support_filter_lzma,
                            archive_read_support_filter_lzip,  archive_read_support_filter_zstd,
                            archive_read_support_filter_compress};
    for (FilterFn f : all) {
      struct archive* probe = archive_read_new();
      if (!probe) continue;
      if (f(probe) == ARCHIVE_OK) fn[count++] = f;
      archive_read_free(probe);
    }
  }
};

// A reader set up for the formats the slots serve. Not "all formats": that
// takes in mtree, whose entries name files on disk that would then be read,
// and streaming zip, which would read a zip whose directory is cut off.
struct archive* new_reader() {
  static const Filters filters;
  struct archive* a = archive_read_new();
  if (!a) return nullptr;
  archive_read_support_format_zip_seekable(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_lha(a);
  archive_read_support_format_cab(a);
  archive_read_support_format_tar(a);
  archive_read_support_format_iso9660(a);
  for (int i = 0; i < filters.count; ++i) filters.fn[i](a);
  return a;
}

// Reads the current entry's data through the sink; false when the data is
// encrypted, damaged or fails its check.
bool read_entry(struct archive* a, struct archive_entry* entry, TextSink& sink) {
  if (archive_entry_is_encrypted(entry)) return false;
  char buf[8192];
  size_t total = 0;
  for (;;) {
    la_ssize_t got = archive_read_data(a, buf, sizeof buf);
    if (got < 0) return false;
    if (got == 0) return true;
    sink.feed(buf, static_cast<size_t>(got));
    total += static_cast<size_t>(got);
    if (total >= kVerifyMax) return true;
  }
}

// The one pass: the first regular match at the root ends it; the first one
// in a folder is read on the way and kept unless a root match follows.
MemberRead scan(struct archive* a, const std::string& name, std::string& text) {
  bool have_folder_match = false;
  bool folder_ok = false;
  std::string folder_text;
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return MemberRead::NotFound;  // damaged: nothing counts
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) ||
        archive_entry_symlink(entry))
      continue;
    const char* path = archive_entry_pathname(entry);
    if (!path) path = archive_entry_pathname_utf8(entry);
    int depth = 0;
    if (!path || !member_matches(path, name, depth)) continue;
    if (depth == 0) {
      TextSink sink;
      if (!read_entry(a, entry, sink)) return MemberRead::NotFound;
      text = sink.finish();
      return MemberRead::Found;
    }
    if (!have_folder_match) {
      have_folder_match = true;
      TextSink sink;
      // A member that fails stays the choice unless a root match follows;
      // when the failure broke the archive, the next header says so.
      folder_ok = read_entry(a, entry, sink);
      if (folder_ok) folder_text = sink.finish();
    }
  }
  if (!have_folder_match || !folder_ok) return MemberRead::NotFound;
  text = std::move(folder_text);
  return MemberRead::Found;
}

}  // namespace

bool archive_reader_available() { return true; }

MemberRead read_archive_member(const std::string& archive, const std::string& name,
                               std::string& text) {
  struct archive* a = new_reader();
  if (!a) return MemberRead::NotFound;
  MemberRead result = MemberRead::NotFound;
  if (archive_read_open_filename(a, archive.c_str(), 16384) == ARCHIVE_OK)
    result = scan(a, name, text);
  archive_read_free(a);
  return result;
}

#else  // no libarchive in this build

bool archive_reader_available() { return false; }

MemberRead read_archive_member(const std::string&, const std::string&, std::string&) {
  return MemberRead::Unavailable;
}

#endif

}  // namespace qwil
