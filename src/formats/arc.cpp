#include "formats/arc.h"

#include <cstdint>
#include <string>

#include "base/crc.h"
#include "formats/decode/lzw.h"
#include "formats/decode/lzw_hashed.h"
#include "formats/decode/rle90.h"
#include "formats/decode/squeeze.h"

namespace qwil {

namespace {

constexpr unsigned char kMark = 0x1A;
constexpr int kOldStored = 1;       // a 25-byte header without the original size
constexpr int kNestedEnd = 0x1F;    // ends the entries inside a folder
constexpr int kFolder = 30;
constexpr unsigned kNameField = 13;
constexpr unsigned kMaxDepth = 8;   // folders inside folders
constexpr unsigned kBidEntries = 8; // entries a bid looks at

// Information records (archive, file and system notes): nothing to extract.
bool is_info(int method) { return method >= 20 && method <= 22; }

// The methods a bid accepts in a first entry.
bool is_known(int method) {
  return (method >= 1 && method <= 11) || is_info(method) || method == kFolder;
}

struct Header {
  int method = 0;
  std::string name;
  uint64_t data_at = 0;
  uint64_t packed = 0;
  uint64_t size = 0;
  uint16_t crc = 0;
};

// Reads the entry starting at pos of a run of entries ending at end: Ok with
// h, End at the end marker or where the run ends, Damaged for bytes that are
// no header, ReadFailed when the source failed.
Status read_header(ByteSource& src, uint64_t pos, uint64_t end, bool nested, Header& h) {
  if (pos == end) return Status::End;  // no end marker: the run simply stops
  const unsigned char* b = src.at(pos, end - pos >= 2 ? 2 : 1);
  if (!b) return src.failed() ? Status::ReadFailed : Status::Damaged;
  if (b[0] != kMark) return Status::Damaged;
  if (end - pos < 2) return Status::End;  // a marker cut short
  h.method = b[1];
  if (h.method == 0 || (nested && h.method == kNestedEnd)) return Status::End;
  const unsigned header = h.method == kOldStored ? 25 : 29;
  if (end - pos < header) return Status::Damaged;
  b = src.at(pos, header);
  if (!b) return src.failed() ? Status::ReadFailed : Status::Damaged;
  const unsigned char* name = b + 2;
  unsigned len = 0;
  while (len < kNameField && name[len] != 0) {
    if (name[len] < 0x20 || name[len] == 0x7F) return Status::Damaged;
    ++len;
  }
  if (len == 0 || len == kNameField) return Status::Damaged;
  h.name.assign(reinterpret_cast<const char*>(name), len);
  h.packed = le32(b + 15);
  h.crc = le16(b + 23);
  h.size = h.method == kOldStored ? h.packed : le32(b + 25);
  h.data_at = pos + header;
  if (h.packed > end - h.data_at) return Status::Damaged;
  return Status::Ok;
}

// Whether the byte after an entry that ends at next starts another entry
// or the run ends right there.
Status check_follow(ByteSource& src, uint64_t next, uint64_t end) {
  if (next == end) return Status::Ok;
  const unsigned char* b = src.at(next, 1);
  if (!b) return src.failed() ? Status::ReadFailed : Status::Damaged;
  return b[0] == kMark ? Status::Ok : Status::Damaged;
}

class ArcReader final : public Reader {
 public:
  const char* name() const override { return "arc"; }

  int bid(ByteSource& src) const override {
    const uint64_t end = src.size();
    Header h;
    Status s = read_header(src, 0, end, false, h);
    if (s == Status::End) return end == 2 ? 5 : 0;  // an empty archive: nothing in it anyway
    if (s != Status::Ok || !is_known(h.method)) return 0;
    uint64_t next = h.data_at + h.packed;
    if (check_follow(src, next, end) != Status::Ok) return 0;
    // Further entries that hold make it likelier; one that does not, less.
    for (unsigned i = 1; i < kBidEntries; ++i) {
      s = read_header(src, next, end, false, h);
      if (s == Status::End) return 90;
      if (s != Status::Ok) return 40;
      next = h.data_at + h.packed;
    }
    return 80;
  }

  Status walk(ByteSource& src, const Limits& limits, const EntryVisitor& visit) const override {
    Header first;
    if (read_header(src, 0, src.size(), false, first) == Status::Damaged) return Status::NotMine;
    size_t count = 0;
    bool stopped = false;
    return walk_run(src, 0, src.size(), "", 0, limits, visit, count, stopped);
  }

  Status extract(ByteSource& src, const Entry& e, const Limits& limits,
                 std::string& out) const override {
    out.clear();
    if (!e.regular) return Status::Unsupported;
    switch (e.method) {
      case 1: case 2: case 3: case 4: case 5: case 6: case 8: case 9: break;
      // 7 (old crunching with another hash, not known here), PAK's 10 and 11, later ones
      default: return Status::Unsupported;
    }
    const unsigned char* p = nullptr;
    if (const Status got = packed_bytes(src, e, limits, p); got != Status::Ok) return got;
    const size_t n = static_cast<size_t>(e.packed);
    const size_t size = static_cast<size_t>(e.size);
    Status s;
    switch (e.method) {
      case 1:
      case 2:
        if (n != size) return Status::Damaged;
        out.assign(reinterpret_cast<const char*>(p), n);
        s = Status::Ok;
        break;
      case 3: s = rle90_decode(p, n, size, out); break;
      case 4: s = unsqueeze(p, n, size, out); break;
      case 5: s = lzw_hashed_decode(p, n, false, size, out); break;
      case 6: s = lzw_hashed_decode(p, n, true, size, out); break;
      case 8:
        // The first byte names the widest code; ARC only ever wrote 12.
        if (n == 0 || p[0] != 12) return Status::Damaged;
        s = lzw_decode(p + 1, n - 1, kArcCrunched, size, out);
        break;
      default: s = lzw_decode(p, n, kArcSquashed, size, out); break;
    }
    // No flag marks an encrypted member: it fails here like a damaged one.
    if (s == Status::Ok && crc16_arc(0, out.data(), out.size()) != e.crc) s = Status::Damaged;
    if (s == Status::Damaged && (e.method == 5 || e.method == 6)) {
      // The old crunching is read from its description alone: no archive of
      // it was at hand to check the reading against. A member that passes
      // its CRC is read right; one that does not may be ours to blame, so it
      // is not called damaged (which would store "no description" for it)
      // but left to an adapter or a later version.
      s = Status::Unsupported;
    }
    if (s != Status::Ok) out.clear();
    return s;
  }

 private:
  // Hands over the entries of the run [pos, end), folders' entries after
  // their folder with its name in front.
  static Status walk_run(ByteSource& src, uint64_t pos, uint64_t end, const std::string& prefix,
                         unsigned depth, const Limits& limits, const EntryVisitor& visit,
                         size_t& count, bool& stopped) {
    const bool nested = depth > 0;
    for (;;) {
      Header h;
      const Status s = read_header(src, pos, end, nested, h);
      if (s == Status::End) return Status::Ok;
      if (s != Status::Ok) return s;
      const uint64_t next = h.data_at + h.packed;
      if (!is_info(h.method)) {
        if (++count > limits.entries) return Status::LimitHit;
        Entry e;
        e.path = prefix + h.name;
        e.regular = h.method != kFolder;
        e.size = e.regular ? h.size : 0;
        e.data_at = h.data_at;
        e.packed = h.packed;
        e.method = h.method;
        e.crc = h.crc;
        if (!visit(e)) {
          stopped = true;
          return Status::Ok;
        }
        if (h.method == kFolder) {
          if (depth + 1 > kMaxDepth) return Status::LimitHit;
          const Status inner = walk_run(src, h.data_at, next, e.path + "/", depth + 1, limits,
                                        visit, count, stopped);
          if (inner != Status::Ok || stopped) return inner;
        }
      }
      pos = next;
    }
  }
};

}  // namespace

const Reader& arc_reader() {
  static const ArcReader reader;
  return reader;
}

}  // namespace qwil
