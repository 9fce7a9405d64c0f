// The zip reader of the archive reader. It answers only for archives that
// libarchive's seekable zip reader (the one the reader enables) would read
// the same plain way: the archive starts with a local header, no other
// format the reader enables would claim it, its end record is the one
// libarchive finds, its directory holds no zip64, split, link, strongly
// encrypted or foreign-charset entry, no extra field libarchive reads more
// into than times and owners, and every local header on the way agrees with
// the directory. Everything else is Declined, and libarchive decides.
#include "formats/zip.h"

#ifdef QWIL_HAVE_ZLIB
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "formats/member.h"

namespace qwil {

namespace {

constexpr size_t kTailMax = 16 * 1024;  // the end of the file searched for the end record
// The largest central directory read into memory (some 200,000 entries);
// libarchive walks a bigger one.
constexpr uint32_t kDirectoryMax = 16u << 20;
constexpr size_t kEndRecord = 22;
constexpr size_t kDirRecord = 46;
constexpr size_t kLocalHeader = 30;
constexpr uint16_t kEncrypted = 0x0001, kStrongEncrypted = 0x0040, kUtf8Name = 0x0800,
                   kDirectoryEncrypted = 0x2000;
constexpr uint32_t kTypeMask = 0170000, kTypeFifo = 0010000, kTypeRegular = 0100000,
                   kTypeLink = 0120000;

bool signature(const unsigned char* p, char a, char b) { return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b; }

// One entry of the central directory.
struct DirEntry {
  uint32_t offset;  // of its local header
  uint16_t flags, method;
  uint32_t crc, packed, size;
  size_t name_at;  // its name in the directory bytes
  uint16_t name_len;
  bool regular;  // a regular file as libarchive would type it
};

// Whether the extra fields are ones libarchive parses without failing and
// without learning more than times and owners from them: the NTFS times,
// the extended time stamp and the two Unix owner fields.
bool plain_extra(const unsigned char* p, size_t n) {
  if (n < 4) {
    for (size_t i = 0; i < n; ++i)
      if (p[i] != 0) return false;
    return true;
  }
  size_t at = 0;
  while (at + 4 <= n) {
    const uint16_t id = le16(p + at), len = le16(p + at + 2);
    at += 4;
    if (at + len > n) return false;
    if (id != 0x000a && id != 0x5455 && id != 0x7855 && id != 0x7875) return false;
    at += len;
  }
  return true;
}

// Whether the 512 bytes at h pass the tar header check (a valid checksum),
// which would let the tar reader claim the file before the zip reader.
bool tar_header(const unsigned char* h) {
  for (int i = 148; i < 156; ++i)
    if (h[i] != ' ' && h[i] != '\0' && (h[i] < '0' || h[i] > '7')) return false;
  int i = 148;
  while (i < 156 && h[i] == ' ') ++i;
  long stored = 0;
  while (i < 156 && h[i] >= '0' && h[i] <= '7') stored = stored * 8 + (h[i++] - '0');
  long as_unsigned = 8 * ' ', as_signed = 8 * ' ';
  for (int k = 0; k < 512; ++k) {
    if (k >= 148 && k < 156) continue;
    as_unsigned += h[k];
    as_signed += static_cast<signed char>(h[k]);
  }
  return stored == as_unsigned || stored == as_signed;
}

// Where the central directory lies, found as libarchive finds it: the last
// end record signature in the file's last 16 KiB (never at their very
// first byte). False when it is not there or not the plain kind.
bool find_directory(ByteSource& file, uint64_t& dir_at, uint32_t& dir_size) {
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(kTailMax, file.size()));
  if (tail < kEndRecord + 1) return false;
  const uint64_t base = file.size() - tail;
  const unsigned char* p = file.at(base, tail);
  if (!p) return false;
  size_t i = tail - kEndRecord;
  while (i > 0 && !signature(p + i, 5, 6)) --i;
  if (i == 0) return false;
  if (i >= 20 && signature(p + i - 20, 6, 7)) return false;  // zip64
  const unsigned char* e = p + i;
  if (le16(e + 4) != 0 || le16(e + 6) != 0 || le16(e + 8) != le16(e + 10)) return false;
  dir_size = le32(e + 12);
  dir_at = le32(e + 16);
  if (dir_size > kDirectoryMax) return false;
  // Anything between the directory and the end record would shift every
  // offset (libarchive's correction for data put in front).
  return dir_at + dir_size == base + i;
}

// Whether the file starts as a zip and no other format libarchive is asked
// for would bid higher for it.
bool plain_start(ByteSource& file) {
  if (file.size() < kLocalHeader) return false;
  const unsigned char* p = file.at(0, static_cast<size_t>(std::min<uint64_t>(file.size(), 512)));
  if (!p || !signature(p, 3, 4)) return false;
  if (file.size() >= 512 && tar_header(p)) return false;
  if (file.size() >= 32768 + 8 * 2048) {
    const unsigned char* iso = file.at(32769, 5);
    if (!iso || std::memcmp(iso, "CD001", 5) == 0) return false;
  }
  return true;
}

// Reads the central directory into entries, in the order of their data.
bool read_directory(const unsigned char* dir, uint32_t dir_size, std::vector<DirEntry>& entries) {
  size_t at = 0;
  while (at < dir_size) {
    if (dir_size - at < kDirRecord) return false;
    const unsigned char* p = dir + at;
    if (!signature(p, 1, 2)) return false;
    DirEntry e;
    const unsigned system = p[5];
    e.flags = le16(p + 8);
    e.method = le16(p + 10);
    e.crc = le32(p + 16);
    e.packed = le32(p + 20);
    e.size = le32(p + 24);
    e.name_len = le16(p + 28);
    const uint16_t extra_len = le16(p + 30), comment_len = le16(p + 32);
    const uint32_t external = le32(p + 38);
    e.offset = le32(p + 42);
    e.name_at = at + kDirRecord;
    if (dir_size - e.name_at < size_t{e.name_len} + extra_len + comment_len) return false;
    if (e.flags & (kStrongEncrypted | kDirectoryEncrypted)) return false;
    if (e.packed == 0xFFFFFFFFu || e.size == 0xFFFFFFFFu || e.offset == 0xFFFFFFFFu) return false;
    if (!plain_extra(dir + e.name_at + e.name_len, extra_len)) return false;
    const std::string_view name(reinterpret_cast<const char*>(dir + e.name_at), e.name_len);
    // Backslashes are turned into slashes by a rule of its own, a UTF-8
    // name is converted to the locale, a NUL cuts a name, and Mac resource
    // forks are entries of another kind.
    if (name.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) return false;
    if (name.compare(0, 9, "__MACOSX/") == 0) return false;
    if (e.flags & kUtf8Name)
      for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    uint32_t mode = 0;
    if (system == 3)
      mode = external >> 16;
    else if (system == 0)
      // The read-only bit clears the type with the write bits (libarchive
      // masks the whole mode), which then counts as a regular file.
      mode = ((external & 0x10) ? 0040000 : kTypeRegular) & ((external & 0x01) ? 0555 : 0177777);
    const uint32_t type = mode & kTypeMask;
    if (type == kTypeLink) return false;  // its target is read as its data, which may fail
    e.regular = (name.empty() || name.back() != '/') && (type == 0 || type == kTypeRegular || type == kTypeFifo);
    entries.push_back(e);
    at = e.name_at + e.name_len + extra_len + comment_len;
  }
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.offset < b.offset; });
  for (size_t i = 1; i < entries.size(); ++i)
    if (entries[i].offset == entries[i - 1].offset) return false;
  return true;
}

// A value of the local header agrees with the directory's: the same, or
// left 0 there.
bool agrees(uint32_t local, uint32_t central) { return local == 0 || local == central; }

// Checks the local header of e against the directory and gives where its
// data starts; false when libarchive could read it otherwise.
bool check_local(ByteSource& file, const unsigned char* dir, const DirEntry& e, uint64_t& data_at) {
  const unsigned char* p = file.at(e.offset, kLocalHeader);
  if (!p || !signature(p, 3, 4)) return false;
  if (le16(p + 6) != e.flags || le16(p + 8) != e.method) return false;
  if (!agrees(le32(p + 14), e.crc) || !agrees(le32(p + 18), e.packed) || !agrees(le32(p + 22), e.size))
    return false;
  const uint16_t name_len = le16(p + 26), extra_len = le16(p + 28);
  if (name_len != e.name_len) return false;
  const unsigned char* q = file.at(uint64_t{e.offset} + kLocalHeader, size_t{name_len} + extra_len);
  if (!q || std::memcmp(q, dir + e.name_at, name_len) != 0 || !plain_extra(q + name_len, extra_len)) return false;
  data_at = uint64_t{e.offset} + kLocalHeader + name_len + extra_len;
  return true;
}

enum class Decoded { Ok, Bad, Declined };

// The member's bytes, checked as libarchive checks them: every packed byte
// used, the stated size, the CRC.
Decoded decode(ByteSource& file, const DirEntry& e, uint64_t data_at, std::string& raw) {
  if (e.flags & kEncrypted) return Decoded::Bad;
  if ((e.method != 0 && e.method != 8) || e.packed > kVerifyMax || e.size > kVerifyMax) return Decoded::Declined;
  const unsigned char* data = file.at(data_at, e.packed);
  if (!data) return Decoded::Declined;
  if (e.method == 0) {
    if (e.packed != e.size) return Decoded::Bad;
    raw.assign(reinterpret_cast<const char*>(data), e.size);
  } else {
    raw.resize(size_t{e.size} + 1);  // a byte more shows output beyond the stated size
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Decoded::Declined;
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = e.packed;
    z.next_out = reinterpret_cast<unsigned char*>(raw.data());
    z.avail_out = static_cast<uInt>(raw.size());
    const int r = inflate(&z, Z_FINISH);
    const bool whole = r == Z_STREAM_END && z.avail_in == 0 && z.total_out == e.size;
    inflateEnd(&z);
    if (!whole) return Decoded::Bad;
    raw.resize(e.size);
  }
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(raw.data()),
                          static_cast<uInt>(raw.size()));
  return crc == e.crc ? Decoded::Ok : Decoded::Bad;
}

}  // namespace

ZipLook look_in_zip(ByteSource& file, const std::string& name, std::string& text) {
  uint64_t dir_at = 0;
  uint32_t dir_size = 0;
  if (!plain_start(file) || !find_directory(file, dir_at, dir_size)) return ZipLook::Declined;
  const unsigned char* dir = file.at(dir_at, dir_size);
  if (!dir) return ZipLook::Declined;
  // Kept from one archive to the next, so that a run over a collection
  // makes no allocation for them per archive.
  static std::vector<DirEntry> entries;
  static std::string raw;
  static std::vector<unsigned char> own;
  // The local headers are read below, and what the source gave is valid
  // only until its next read: the directory is copied first.
  own.assign(dir, dir + dir_size);
  dir = own.data();
  entries.clear();
  if (!read_directory(dir, dir_size, entries)) return ZipLook::Declined;

  MemberChoice choice;
  for (const DirEntry& e : entries) {
    uint64_t data_at = 0;
    if (!check_local(file, dir, e, data_at)) return ZipLook::Declined;
    int depth = 0;
    if (!e.regular ||
        !member_matches(std::string_view(reinterpret_cast<const char*>(dir + e.name_at), e.name_len), name, depth) ||
        !choice.wants(depth))
      continue;
    const Decoded d = decode(file, e, data_at, raw);
    if (d == Decoded::Declined) return ZipLook::Declined;
    if (choice.take(depth, d == Decoded::Ok, d == Decoded::Ok ? member_text(raw) : std::string())) break;
  }
  return choice.result(text) == MemberRead::Found ? ZipLook::Found : ZipLook::NotFound;
}

}  // namespace qwil

#endif  // QWIL_HAVE_ZLIB
