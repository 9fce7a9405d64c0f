#include "formats/arj.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/crc.h"
#include "formats/decode/arj4.h"
#include "formats/decode/lzh.h"
#include "formats/mz.h"

namespace qwil {
namespace {

constexpr unsigned kMaxBasic = 2600;     // the largest basic header
constexpr unsigned kMinFirst = 30;       // the fixed part of a basic header
constexpr unsigned kMaxExtended = 64;    // extended headers after one header
constexpr unsigned kMainType = 2;        // file type of the main header
constexpr unsigned kGarbled = 0x01;
constexpr unsigned kVolume = 0x04;       // continues in the next volume
constexpr unsigned kExtFile = 0x08;      // continues a piece of the last volume

// How far into an MZ file the scan looks for the archive, and how many
// candidate headers of a plausible size it reads at most.
constexpr uint64_t kScanSpan = uint64_t{1} << 20;
constexpr unsigned kScanCandidates = 256;
constexpr size_t kScanChunk = 64 * 1024;

// One header as read from the file.
struct Header {
  unsigned flags = 0;
  unsigned method = 0;
  unsigned type = 0;
  uint32_t packed = 0;
  uint32_t original = 0;
  uint32_t crc = 0;
  std::string name;
  uint64_t next = 0;  // the byte after the header and its extended headers
};

// Damaged when the bytes are not there, ReadFailed when they could not be read.
Status missing(ByteSource& src) { return src.failed() ? Status::ReadFailed : Status::Damaged; }

// Reads the header at `at`: Ok, End for the end marker, Damaged for one that
// does not hold (framing, sizes, the main-header type as wanted, the NULs of
// name and comment, the CRC-32, extended headers inside the file).
Status read_header(ByteSource& src, uint64_t at, bool main, Header& h) {
  const unsigned char* p = src.at(at, 4);
  if (p == nullptr) return missing(src);
  if (p[0] != 0x60 || p[1] != 0xEA) return Status::Damaged;
  const unsigned basic = le16(p + 2);
  if (basic == 0) {
    if (main) return Status::Damaged;
    h.next = at + 4;
    return Status::End;
  }
  if (basic > kMaxBasic || basic < kMinFirst + 2) return Status::Damaged;
  const unsigned char* b = src.at(at + 4, basic + 4);
  if (b == nullptr) return missing(src);
  // b[k] is the byte at offset k + 4 of the header.
  const unsigned first = b[0];
  if (first < kMinFirst || first > basic - 2) return Status::Damaged;
  h.type = b[6];
  if ((h.type == kMainType) != main) return Status::Damaged;
  const unsigned char* name = b + first;
  const unsigned char* name_end =
      static_cast<const unsigned char*>(std::memchr(name, 0, basic - first));
  if (name_end == nullptr) return Status::Damaged;
  const size_t after_name = static_cast<size_t>(name_end - b) + 1;
  if (std::memchr(b + after_name, 0, basic - after_name) == nullptr) return Status::Damaged;
  if (crc32_zip(0, b, basic) != le32(b + basic)) return Status::Damaged;
  h.flags = b[4];
  h.method = b[5];
  h.packed = le32(b + 12);
  h.original = le32(b + 16);
  h.crc = le32(b + 20);
  h.name.assign(reinterpret_cast<const char*>(name), static_cast<size_t>(name_end - name));
  // Extended headers: a size, that many bytes and their CRC-32, until a 0.
  uint64_t pos = at + 8 + basic;
  for (unsigned i = 0;; ++i) {
    const unsigned char* e = src.at(pos, 2);
    if (e == nullptr) return missing(src);
    const unsigned size = le16(e);
    pos += 2;
    if (size == 0) break;
    if (i == kMaxExtended) return Status::Damaged;
    if (pos > src.size() || size + 4 > src.size() - pos) return Status::Damaged;
    pos += size + 4;
  }
  h.next = pos;
  return Status::Ok;
}

// Reads the local header at `at` and checks its data lie inside the file.
Status read_local(ByteSource& src, uint64_t at, Header& h) {
  const Status st = read_header(src, at, false, h);
  if (st == Status::Ok && h.packed > src.size() - h.next) return Status::Damaged;
  return st;
}

// True when an archive starts at `at`: a sound main header followed (when
// `followed`) by a sound local header or the end marker.
bool archive_at(ByteSource& src, uint64_t at, bool followed = true) {
  Header main;
  if (read_header(src, at, true, main) != Status::Ok) return false;
  if (!followed) return true;
  Header local;
  const Status st = read_local(src, main.next, local);
  if (st != Status::Ok && st != Status::End) return false;
  return true;
}

// Looks through the first kScanSpan bytes for the archive's main header;
// every 0x60 0xEA is a candidate, and at most kScanCandidates of them whose
// size is plausible get their header read and checked.
bool scan(ByteSource& src, uint64_t& start) {
  const uint64_t end = src.size() < kScanSpan ? src.size() : kScanSpan;
  std::vector<unsigned char> chunk;
  unsigned checked = 0;
  for (uint64_t base = 0; base + 1 < end;) {
    const size_t len = static_cast<size_t>(end - base < kScanChunk ? end - base : kScanChunk);
    const unsigned char* p = src.at(base, len);
    if (p == nullptr) return false;
    // A copy: checking a candidate reads the source again.
    chunk.assign(p, p + len);
    for (size_t i = 0; i + 1 < len; ++i) {
      const void* hit = std::memchr(chunk.data() + i, 0x60, len - 1 - i);
      if (hit == nullptr) break;
      i = static_cast<size_t>(static_cast<const unsigned char*>(hit) - chunk.data());
      if (chunk[i + 1] != 0xEA) continue;
      const uint64_t at = base + i;
      const unsigned char* h = src.at(at, 4);
      if (h == nullptr) return false;
      const unsigned basic = le16(h + 2);
      if (basic < kMinFirst + 2 || basic > kMaxBasic) continue;
      if (++checked > kScanCandidates) return false;
      if (archive_at(src, at)) {
        start = at;
        return true;
      }
    }
    base += len - 1;
  }
  return false;
}

// Where the archive's main header is: Ok with start and whether it lies
// inside an MZ program; NotMine or ReadFailed otherwise.
Status locate(ByteSource& src, uint64_t& start, bool& inside) {
  inside = false;
  // At the start of the file a main header with its CRC is enough: the
  // file is ARJ, and a broken member after it is damage, not another format.
  if (archive_at(src, 0, false)) {
    start = 0;
    return Status::Ok;
  }
  if (src.failed()) return Status::ReadFailed;
  if (!is_mz(src)) return src.failed() ? Status::ReadFailed : Status::NotMine;
  inside = true;
  const uint64_t overlay = mz_overlay_start(src);
  if (overlay > 0 && overlay < src.size() && archive_at(src, overlay)) {
    start = overlay;
    return Status::Ok;
  }
  if (scan(src, start)) return Status::Ok;
  return src.failed() ? Status::ReadFailed : Status::NotMine;
}

class ArjReader final : public Reader {
 public:
  const char* name() const override { return "arj"; }

  int bid(ByteSource& src) const override {
    uint64_t start = 0;
    bool inside = false;
    if (locate(src, start, inside) != Status::Ok) return 0;
    return inside ? 90 : 100;
  }

  Status walk(ByteSource& src, const Limits& limits, const EntryVisitor& visit) const override {
    uint64_t start = 0;
    bool inside = false;
    const Status found = locate(src, start, inside);
    if (found != Status::Ok) return found;
    Header h;
    Status st = read_header(src, start, true, h);
    if (st != Status::Ok) return st == Status::End ? Status::Damaged : st;
    uint64_t pos = h.next;
    for (size_t count = 0;; ++count) {
      st = read_local(src, pos, h);
      if (st == Status::End) return Status::Ok;
      if (st != Status::Ok) return st;
      if (count >= limits.entries) return Status::LimitHit;
      Entry e;
      e.path = h.name;
      e.regular = h.type == 0 || h.type == 1;
      e.encrypted = (h.flags & kGarbled) != 0;
      e.whole = (h.flags & (kVolume | kExtFile)) == 0;
      e.size = h.original;
      e.data_at = h.next;
      e.packed = h.packed;
      e.method = static_cast<int>(h.method);
      e.crc = h.crc;
      e.aux = h.type;
      if (!visit(e)) return Status::Ok;
      pos = h.next + h.packed;
    }
  }

  Status extract(ByteSource& src, const Entry& e, const Limits& limits,
                 std::string& out) const override {
    out.clear();
    if (e.encrypted) return Status::Encrypted;
    if (!e.regular || !e.whole || e.method < 0 || e.method > 4) return Status::Unsupported;
    const unsigned char* p = nullptr;
    if (const Status got = packed_bytes(src, e, limits, p); got != Status::Ok) return got;
    if (e.method == 0 && e.packed != e.size) return Status::Damaged;
    const size_t n = static_cast<size_t>(e.packed);
    const size_t size = static_cast<size_t>(e.size);
    if (e.method == 0) {
      out.assign(reinterpret_cast<const char*>(p), n);
    } else {
      // The decoders leave out empty unless Ok.
      const Status st = e.method == 4 ? arj4_decode(p, n, size, out) : lzh_decode(p, n, kArjLzh, size, out);
      if (st != Status::Ok) return st;
    }
    if (crc32_zip(0, out.data(), out.size()) != e.crc) {
      out.clear();
      return Status::Damaged;
    }
    return Status::Ok;
  }
};

}  // namespace

const Reader& arj_reader() {
  static const ArjReader reader;
  return reader;
}

}  // namespace qwil
