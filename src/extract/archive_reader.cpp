// The built-in archive reader. libarchive opens every format the program has
// adapters for except ARJ, ARC and ZOO, in the process and without writing a
// byte to disk; outside src/platform this is the one part of the program that
// calls a library beyond the standard one.
#include "extract/archive_reader.h"
#include "base/ascii.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "extract/convert.h"
#include "extract/libarchive_api.h"
#include "extract/rar_headers.h"
#include "extract/zip_reader.h"
#include "platform/input_file.h"

namespace qwil {

namespace {

constexpr char kCtrlZ = 0x1A;

// Collects member bytes the way a text-mode read of the extracted file
// stores them: the first 4094 bytes of the member, CR dropped, nothing after
// a Ctrl-Z.
struct TextSink {
  std::string text;
  size_t taken = 0;
  bool ended = false;

  // Takes the next n raw bytes of the member.
  void feed(const char* p, size_t n) {
    if (ended || n == 0) return;
    size_t take = std::min(n, kDescReadMax - taken);
    if (take == 0) {
      ended = true;
      return;
    }
    if (const void* z = std::memchr(p, kCtrlZ, take)) {
      take = static_cast<size_t>(static_cast<const char*>(z) - p);
      ended = true;
    }
    taken += take;
    // Copied a run between CRs at a time.
    for (const char* end = p + take; p < end;) {
      const void* cr = std::memchr(p, '\r', static_cast<size_t>(end - p));
      const char* stop = cr ? static_cast<const char*>(cr) : end;
      text.append(p, static_cast<size_t>(stop - p));
      p = stop + (cr ? 1 : 0);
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

bool MemberChoice::take(int depth, bool ok, std::string text) {
  if (depth == 0) {
    have_root_ = true;
    root_ok_ = ok;
  } else {
    have_folder_ = true;
    folder_ok_ = ok;
  }
  if (ok) text_ = std::move(text);
  return depth == 0;
}

MemberRead MemberChoice::result(std::string& text) {
  if (have_root_ ? !root_ok_ : !(have_folder_ && folder_ok_)) return MemberRead::NotFound;
  text = std::move(text_);
  return MemberRead::Found;
}

std::string member_text(const std::string& raw) {
  TextSink sink;
  sink.feed(raw.data(), raw.size());
  return sink.finish();
}

bool member_matches(std::string_view path, const std::string& name, int& depth) {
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
  const size_t base = (sep == std::string_view::npos || sep < start) ? start : sep + 1;
  depth = base > start ? 1 : 0;
  return !name.empty() && equal_ci(path.substr(base), name);
}

#ifdef QWIL_HAVE_LIBARCHIVE

namespace {

bool g_zip_directory = true;  // zips are read from their central directory first
const LibArchive* la = nullptr;  // set by the first walk through libarchive

// The archive read last, kept (read whole) for the next look into it while
// the caller allows it: a folder's pass asks for one description-file name
// after the other, and a second open and read of a small file costs more
// than the look itself.
struct Kept {
  bool allowed = false;
  std::string path;
  std::unique_ptr<InputFile> file;
} g_kept;

// Entry data that one archive may make the reader decode only to get past
// it (the members before the one it looks for in a compressed tar, a solid
// 7z or RAR, a CAB folder): beyond this the archive counts as holding
// nothing, so that no archive holds the run with gigabytes of data (4 GiB
// of zeros take some 10 s to decode; 64 MiB well under a second, and a
// collection's archives hold their description near their start). Data
// passed over by seeking (a zip, a plain tar, an ISO image) costs nothing
// and is not counted.
constexpr uint64_t kWalkMax = uint64_t{64} << 20;
// Entries looked at in one archive, for the same reason.
constexpr size_t kEntriesMax = 100000;

using FilterFn = int (*)(struct archive*);

// The decompression filters libarchive runs in the process itself. A filter
// it could only serve by starting an outside program (it says so with
// ARCHIVE_WARN) is left out: no archive may make the reader run a program.
struct Filters {
  FilterFn fn[8];
  int count = 0;
  Filters() {
    const FilterFn all[] = {la->archive_read_support_filter_gzip,  la->archive_read_support_filter_bzip2,
                            la->archive_read_support_filter_xz,    la->archive_read_support_filter_lzma,
                            la->archive_read_support_filter_lzip,  la->archive_read_support_filter_zstd,
                            la->archive_read_support_filter_compress};
    for (FilterFn f : all) {
      struct archive* probe = la->archive_read_new();
      if (!probe) continue;
      if (f(probe) == ARCHIVE_OK) fn[count++] = f;
      la->archive_read_free(probe);
    }
  }
};

// A reader set up for the formats the slots serve. Not "all formats": that
// takes in mtree, whose entries name files on disk that would then be read,
// and streaming zip, which would read a zip whose directory is cut off.
struct archive* new_reader() {
  static const Filters filters;
  struct archive* a = la->archive_read_new();
  if (!a) return nullptr;
  la->archive_read_support_format_zip_seekable(a);
  la->archive_read_support_format_7zip(a);
  la->archive_read_support_format_rar(a);
  la->archive_read_support_format_rar5(a);
  la->archive_read_support_format_lha(a);
  la->archive_read_support_format_cab(a);
  la->archive_read_support_format_tar(a);
  la->archive_read_support_format_iso9660(a);
  for (int i = 0; i < filters.count; ++i) filters.fn[i](a);
  return a;
}

// CRC-32 (IEEE) as RAR stores it, continued from crc.
uint32_t crc32_update(uint32_t crc, const char* p, size_t n) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ static_cast<unsigned char>(p[i])) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// What reading one entry's data gave.
struct EntryData {
  bool ok = false;        // read without error
  bool complete = false;  // read to its end (not cut at kVerifyMax)
  uint32_t crc = 0;       // CRC-32 of what was read
  uint64_t read = 0;      // bytes read
};

// Reads the current entry's data through the sink.
EntryData read_entry(struct archive* a, struct archive_entry* entry, TextSink& sink) {
  EntryData d;
  if (la->archive_entry_is_encrypted(entry)) return d;
  char buf[8192];
  for (;;) {
    la_ssize_t got = la->archive_read_data(a, buf, sizeof buf);
    if (got < 0) return d;
    if (got == 0) {
      d.ok = d.complete = true;
      return d;
    }
    sink.feed(buf, static_cast<size_t>(got));
    d.crc = crc32_update(d.crc, buf, static_cast<size_t>(got));
    d.read += static_cast<uint64_t>(got);
    if (d.read >= kVerifyMax) {
      d.ok = true;
      return d;
    }
  }
}

// The member's own check where libarchive makes none (RAR): true when the
// data read matches the CRC stored for entry number index, or none is kept.
bool passes_own_check(struct archive* a, InputFile& archive, size_t index,
                      const std::string& name, const EntryData& d) {
  const int format = la->archive_format(a);
  if (format != ARCHIVE_FORMAT_RAR && format != ARCHIVE_FORMAT_RAR_V5) return true;
  if (!d.complete) return true;  // longer than what is read through; not checked
  bool has_crc = false;
  uint32_t crc = 0;
  if (!rar_stored_crc(archive, index, name, has_crc, crc)) return false;
  return !has_crc || crc == d.crc;
}

// Whether getting past an entry's data means decoding it: in a compressed
// stream, and in the formats that decode several members as one.
bool decodes_to_skip(struct archive* a) {
  if (la->archive_filter_count(a) > 1) return true;
  const int format = la->archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
  return format == ARCHIVE_FORMAT_7ZIP || format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5 ||
         format == ARCHIVE_FORMAT_CAB;
}

// The one pass (the rule of MemberChoice), within the bounds of the walk.
MemberRead scan(struct archive* a, InputFile& archive, const std::string& name, std::string& text) {
  MemberChoice choice;
  uint64_t walked = 0;   // entry data decoded or to be decoded only to get past it
  uint64_t pending = 0;  // data of the last entry not read
  for (size_t index = 0;; ++index) {
    if (index > 0 && decodes_to_skip(a)) {
      walked += pending;
      if (la->archive_filter_count(a) > 1) walked = std::max<uint64_t>(walked, la->archive_filter_bytes(a, 0));
      if (walked > kWalkMax) return MemberRead::NotFound;
    }
    if (index >= kEntriesMax) return MemberRead::NotFound;
    struct archive_entry* entry = nullptr;
    const int r = la->archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return MemberRead::NotFound;  // damaged: nothing counts
    pending = la->archive_entry_size_is_set(entry) ? static_cast<uint64_t>(std::max<la_int64_t>(la->archive_entry_size(entry), 0)) : 0;
    if (la->archive_entry_filetype(entry) != AE_IFREG || la->archive_entry_hardlink(entry) ||
        la->archive_entry_symlink(entry))
      continue;
    const char* path = la->archive_entry_pathname(entry);
    if (!path) path = la->archive_entry_pathname_utf8(entry);
    int depth = 0;
    if (!path || !member_matches(path, name, depth) || !choice.wants(depth)) continue;
    // A member that fails in a folder stays the choice unless a root match
    // follows; when the failure broke the archive, the next header says so.
    TextSink sink;
    const EntryData d = read_entry(a, entry, sink);
    pending -= std::min(pending, d.read);
    if (choice.take(depth, d.ok && passes_own_check(a, archive, index, name, d), sink.finish())) break;
  }
  return choice.result(text);
}

// libarchive reads the archive through these, from the file the reader
// opened and checked itself (no second open that a swap could redirect).
struct Feed {
  InputFile& file;
  uint64_t pos = 0;
};

la_ssize_t feed_read(struct archive* a, void* data, const void** buf) {
  Feed& f = *static_cast<Feed*>(data);
  size_t len = 0;
  *buf = f.file.block(f.pos, len);
  if (f.file.failed()) {
    la->archive_set_error(a, EIO, "read error");
    return -1;
  }
  f.pos += len;
  return static_cast<la_ssize_t>(len);
}

la_int64_t feed_seek(struct archive*, void* data, la_int64_t offset, int whence) {
  Feed& f = *static_cast<Feed*>(data);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(f.pos)
                                                                    : static_cast<int64_t>(f.file.size());
  if (base + offset < 0) return ARCHIVE_FATAL;
  f.pos = static_cast<uint64_t>(base + offset);
  return static_cast<la_int64_t>(f.pos);
}

la_int64_t feed_skip(struct archive*, void* data, la_int64_t request) {
  Feed& f = *static_cast<Feed*>(data);
  const uint64_t left = f.pos < f.file.size() ? f.file.size() - f.pos : 0;
  const uint64_t step = std::min<uint64_t>(left, static_cast<uint64_t>(std::max<la_int64_t>(request, 0)));
  f.pos += step;
  return static_cast<la_int64_t>(step);
}

// The walk through libarchive.
MemberRead read_with_libarchive(InputFile& file, const std::string& name, std::string& text) {
  // Without the library nothing is known of the archive.
  if (!la && !(la = libarchive())) return MemberRead::NoLibrary;
  struct archive* a = new_reader();
  if (!a) return MemberRead::NotFound;
  Feed feed{file};
  MemberRead result = MemberRead::NotFound;
  la->archive_read_set_callback_data(a, &feed);
  la->archive_read_set_read_callback(a, feed_read);
  la->archive_read_set_seek_callback(a, feed_seek);
  la->archive_read_set_skip_callback(a, feed_skip);
  if (la->archive_read_open1(a) == ARCHIVE_OK) result = scan(a, file, name, text);
  la->archive_read_free(a);
  return result;
}

}  // namespace

bool archive_reader_available() { return true; }

MemberRead read_archive_member(const std::string& archive, const std::string& name,
                               std::string& text) {
  std::unique_ptr<InputFile> opened;
  if (!g_kept.file || g_kept.path != archive) {
    opened = std::make_unique<InputFile>();
    if (!opened->open(archive)) return MemberRead::Unreadable;
  }
  InputFile& file = opened ? *opened : *g_kept.file;
  MemberRead result = MemberRead::NotFound;
  ZipLook look = ZipLook::Declined;
#ifdef QWIL_HAVE_ZLIB
  if (g_zip_directory) look = look_in_zip(file, name, text);
#endif
  if (look == ZipLook::Found) result = MemberRead::Found;
  if (look == ZipLook::Declined && !file.failed()) result = read_with_libarchive(file, name, text);
  if (file.failed()) {
    text.clear();
    return MemberRead::Unreadable;
  }
  if (g_kept.allowed && opened && opened->whole()) {
    g_kept.path = archive;
    g_kept.file = std::move(opened);
  }
  return result;
}

void set_zip_directory_reading(bool enabled) { g_zip_directory = enabled; }

void keep_last_archive(bool allowed) {
  g_kept.allowed = allowed;
  g_kept.path.clear();
  g_kept.file.reset();
}

#else  // no libarchive in this build

bool archive_reader_available() { return false; }

MemberRead read_archive_member(const std::string&, const std::string&, std::string&) {
  return MemberRead::Unavailable;
}

void set_zip_directory_reading(bool) {}

void keep_last_archive(bool) {}

#endif

}  // namespace qwil
