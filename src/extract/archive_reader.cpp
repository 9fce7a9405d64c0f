// The built-in archive reader. The readers of the formats layer and
// libarchive open every format the slots serve, in the process and without
// writing a byte to disk; outside src/platform this is the one part of the
// program that calls a library beyond the standard one.
#include "extract/archive_reader.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/crc.h"
#include "extract/libarchive_api.h"
#include "formats/formats.h"
#include "formats/rar.h"
#include "formats/sfx.h"
#include "formats/zip.h"
#include "platform/input_file.h"

namespace qwil {

bool is_archive_reader(const std::string& prog) { return prog == kArchiveReaderProg; }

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

// The bounds of one look. Entry data that one archive may make the reader
// decode only to get past it (the members before the one it looks for in a
// compressed tar, a solid 7z or RAR, a CAB folder) stops at the decoded
// bound, 64 MiB, and the walk at 100,000 entries: beyond them the archive is
// not looked into, so that no archive holds the run with gigabytes of data
// (4 GiB of zeros take some 10 s to decode; 64 MiB well under a second, and
// a collection's archives hold their description near their start). Data
// passed over by seeking (a zip, a plain tar, an ISO image) costs nothing
// and is not counted.
const Limits kLimits;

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
    d.crc = crc32_zip(d.crc, buf, static_cast<size_t>(got));
    d.read += static_cast<uint64_t>(got);
    if (d.read >= kVerifyMax) {
      d.ok = true;
      return d;
    }
  }
}

// The file from base on as a byte source whose reads leave what libarchive
// was given of it valid: each one is copied out of the file.
class CopySource final : public ByteSource {
 public:
  CopySource(InputFile& file, uint64_t base) : file_(file), base_(base) {}
  uint64_t size() const override { return file_.size() - base_; }
  const unsigned char* at(uint64_t pos, size_t n) override {
    if (pos > size() || n > size() - pos) return nullptr;
    buf_.resize(n);
    const long got = file_.copy(base_ + pos, buf_.data(), n);
    return got == static_cast<long>(n) ? buf_.data() : nullptr;
  }
  bool failed() const override { return file_.failed(); }

 private:
  InputFile& file_;
  uint64_t base_;
  std::vector<unsigned char> buf_;
};

// libarchive reads the archive through these, from the file the reader
// opened and checked itself (no second open that a swap could redirect),
// from base on (where a self-extractor's archive starts, else 0).
struct Feed {
  InputFile& file;
  uint64_t base = 0;
  uint64_t pos = 0;  // from base
  uint64_t size() const { return file.size() - base; }
};

// The member's own check where libarchive makes none (RAR): true when the
// data read matches the CRC stored for entry number index, or none is kept.
bool passes_own_check(struct archive* a, const Feed& archive, size_t index,
                      const std::string& name, const EntryData& d) {
  const int format = la->archive_format(a);
  if (format != ARCHIVE_FORMAT_RAR && format != ARCHIVE_FORMAT_RAR_V5) return true;
  if (!d.complete) return true;  // longer than what is read through; not checked
  bool has_crc = false;
  uint32_t crc = 0;
  CopySource src(archive.file, archive.base);
  if (!rar_stored_crc(src, index, name, has_crc, crc)) return false;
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
MemberRead scan(struct archive* a, const Feed& archive, const std::string& name, std::string& text) {
  MemberChoice choice;
  uint64_t walked = 0;   // entry data decoded or to be decoded only to get past it
  uint64_t pending = 0;  // data of the last entry not read
  for (size_t index = 0;; ++index) {
    if (index > 0 && decodes_to_skip(a)) {
      walked += pending;
      if (la->archive_filter_count(a) > 1) walked = std::max<uint64_t>(walked, la->archive_filter_bytes(a, 0));
      if (walked > kLimits.decoded) return MemberRead::TooLarge;
    }
    if (index >= kLimits.entries) return MemberRead::TooLarge;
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

la_ssize_t feed_read(struct archive* a, void* data, const void** buf) {
  Feed& f = *static_cast<Feed*>(data);
  size_t len = 0;
  *buf = f.file.block(f.base + f.pos, len);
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
                                                                    : static_cast<int64_t>(f.size());
  if (base + offset < 0) return ARCHIVE_FATAL;
  f.pos = static_cast<uint64_t>(base + offset);
  return static_cast<la_int64_t>(f.pos);
}

la_int64_t feed_skip(struct archive*, void* data, la_int64_t request) {
  Feed& f = *static_cast<Feed*>(data);
  const uint64_t left = f.pos < f.size() ? f.size() - f.pos : 0;
  const uint64_t step = std::min<uint64_t>(left, static_cast<uint64_t>(std::max<la_int64_t>(request, 0)));
  f.pos += step;
  return static_cast<la_int64_t>(step);
}

// A UTF-8 locale for this thread while it lasts. libarchive converts the
// names it reads to the locale's character set, and one it cannot convert
// (a 7z name in UTF-16 under the C locale) it gives as none at all: under
// UTF-8 every name comes through, whatever the locale the run was started
// in. Nothing is changed when the system has no UTF-8 locale.
class Utf8Names {
 public:
  Utf8Names() {
    static const locale_t utf8 = [] {
      locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
      if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
      return l;
    }();
    if (utf8) old_ = uselocale(utf8);
  }
  ~Utf8Names() {
    if (old_) uselocale(old_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t old_ = static_cast<locale_t>(0);
};

// The walk through libarchive of the file from base on; opened false when
// libarchive knows no archive there.
MemberRead read_with_libarchive(InputFile& file, uint64_t base, const std::string& name, std::string& text,
                                bool& opened) {
  opened = false;
  // Without the library nothing is known of the archive.
  if (!la && !(la = libarchive())) return MemberRead::NoLibrary;
  const Utf8Names names;
  struct archive* a = new_reader();
  if (!a) return MemberRead::NotFound;
  Feed feed{file, base};
  MemberRead result = MemberRead::NotFound;
  la->archive_read_set_callback_data(a, &feed);
  la->archive_read_set_read_callback(a, feed_read);
  la->archive_read_set_seek_callback(a, feed_seek);
  la->archive_read_set_skip_callback(a, feed_skip);
  if (la->archive_read_open1(a) == ARCHIVE_OK) {
    opened = true;
    result = scan(a, feed, name, text);
  }
  la->archive_read_free(a);
  return result;
}

// The walk through libarchive, and for a program in which libarchive finds
// no archive, through the RAR or 7z archive it carries (a self-extractor).
MemberRead read_with_libarchive(InputFile& file, const std::string& name, std::string& text) {
  bool opened = false;
  const MemberRead result = read_with_libarchive(file, 0, name, text, opened);
  if (opened || result != MemberRead::NotFound || file.failed()) return result;
  const uint64_t start = embedded_archive_start(file);
  if (start == 0 || file.failed()) return result;
  return read_with_libarchive(file, start, name, text, opened);
}

// The look with the readers of the formats layer; mine false (and
// nothing looked at) when none of them bids for the file.
MemberRead read_with_own_readers(InputFile& file, const std::string& name, std::string& text,
                                 std::string& why, bool& mine) {
  const Reader* reader = pick_reader(format_readers(), file);
  mine = reader != nullptr;
  if (!reader) return MemberRead::NotFound;
  return read_member(*reader, file, name, kLimits, text, why);
}

}  // namespace

bool archive_reader_available() { return true; }

MemberRead read_archive_member(const std::string& archive, const std::string& name,
                               std::string& text, std::string* why) {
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
  std::string reason;
  bool mine = false;
  if (look == ZipLook::Declined && !file.failed()) result = read_with_own_readers(file, name, text, reason, mine);
  if (look == ZipLook::Declined && !mine && !file.failed()) {
    result = read_with_libarchive(file, name, text);
    if (result == MemberRead::TooLarge) reason = too_large_text(kLimits);
  }
  if (why) *why = reason;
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

MemberRead read_archive_member(const std::string&, const std::string&, std::string&, std::string*) {
  return MemberRead::Unavailable;
}

void set_zip_directory_reading(bool) {}

void keep_last_archive(bool) {}

#endif

}  // namespace qwil
