#include "formats/zoo.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/crc.h"
#include "formats/decode/lzh.h"
#include "formats/decode/lzw.h"

namespace qwil {

namespace {

constexpr uint32_t kTag = 0xFDC4A7DC;
constexpr unsigned kArchiveHeader = 34;  // through the version bytes
constexpr unsigned kFixedEntry = 51;     // type 1; type 2 adds 5 bytes and a variable part
constexpr unsigned kLongEntry = 56;
constexpr unsigned kMaxVariable = 1024;  // Zoo keeps a whole entry under 600 bytes

// The first entry's position when the archive header holds, else 0.
uint64_t first_entry(ByteSource& src) {
  const unsigned char* h = src.at(0, kArchiveHeader);
  if (!h || le32(h + 20) != kTag) return 0;
  const uint32_t start = le32(h + 24);
  if (static_cast<uint32_t>(start + le32(h + 28)) != 0 || start < kArchiveHeader) return 0;
  return start;
}

// Entry positions seen so far: a chain that comes back to one loops.
class Visited {
 public:
  // False when pos was seen before.
  bool add(uint64_t pos) {
    if (set_.empty()) {
      for (uint64_t p : few_) {
        if (p == pos) return false;
      }
      if (few_.size() < 32) {
        few_.push_back(pos);
        return true;
      }
      set_.insert(few_.begin(), few_.end());
    }
    return set_.insert(pos).second;
  }

 private:
  std::vector<uint64_t> few_;
  std::unordered_set<uint64_t> set_;
};

// A name field's text up to its first NUL.
std::string field_text(const unsigned char* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

// Reads the directory entry at pos into e; next gets the following entry's
// position (0 at the chain's end record) and deleted its flag.
Status read_entry(ByteSource& src, uint64_t pos, Entry& e, uint64_t& next, bool& deleted) {
  const unsigned char* b = src.at(pos, kFixedEntry);
  if (!b) return src.failed() ? Status::ReadFailed : Status::Damaged;
  if (le32(b) != kTag) return Status::Damaged;
  next = le32(b + 6);
  if (next == 0) return Status::Ok;
  const unsigned type = b[4];
  if (type != 1 && type != 2) return Status::Damaged;
  e = Entry{};
  e.method = b[5];
  e.data_at = le32(b + 10);
  e.crc = le16(b + 18);
  e.size = le32(b + 20);
  e.packed = le32(b + 24);
  deleted = b[30] != 0;
  std::string name = field_text(b + 38, 13);
  if (type == 2) {
    b = src.at(pos, kLongEntry);
    if (!b) return src.failed() ? Status::ReadFailed : Status::Damaged;
    const unsigned variable = le16(b + 51);
    if (variable > kMaxVariable) return Status::Damaged;
    b = src.at(pos, kLongEntry + variable);
    if (!b) return src.failed() ? Status::ReadFailed : Status::Damaged;
    const unsigned char* v = b + kLongEntry;
    const unsigned long_len = variable >= 1 ? v[0] : 0;
    const unsigned dir_len = variable >= 2 ? v[1] : 0;
    if (long_len + dir_len > 0 && 2 + long_len + dir_len > variable) return Status::Damaged;
    const std::string long_name = field_text(v + 2, long_len);
    const std::string dir = field_text(v + 2 + long_len, dir_len);
    if (!long_name.empty()) name = long_name;
    if (!dir.empty()) {
      const char last = dir.back();
      name = dir + (last == '/' || last == '\\' ? "" : "/") + name;
    }
  }
  if (name.empty()) return Status::Damaged;
  e.path = std::move(name);
  return Status::Ok;
}

class ZooReader final : public Reader {
 public:
  const char* name() const override { return "zoo"; }

  int bid(ByteSource& src) const override {
    const uint64_t start = first_entry(src);
    if (start == 0) return 0;
    const unsigned char* b = src.at(start, 4);
    return b && le32(b) == kTag ? 100 : 0;
  }

  Status walk(ByteSource& src, const Limits& limits, const EntryVisitor& visit) const override {
    uint64_t pos = first_entry(src);
    if (pos == 0) return src.failed() ? Status::ReadFailed : Status::NotMine;
    Visited visited;
    size_t count = 0;
    for (;;) {
      if (!visited.add(pos)) return Status::Damaged;
      Entry e;
      uint64_t next = 0;
      bool deleted = false;
      const Status s = read_entry(src, pos, e, next, deleted);
      if (s != Status::Ok) return s;
      if (next == 0) return Status::Ok;
      // Deleted entries count too: a chain of them is walked as well.
      if (++count > limits.entries) return Status::LimitHit;
      // A deleted member stays in the chain; a later one may have its name.
      if (!deleted && !visit(e)) return Status::Ok;
      pos = next;
    }
  }

  Status extract(ByteSource& src, const Entry& e, const Limits& limits,
                 std::string& out) const override {
    out.clear();
    if (e.method > 2) return Status::Unsupported;
    const unsigned char* p = nullptr;
    if (const Status got = packed_bytes(src, e, limits, p); got != Status::Ok) return got;
    const size_t n = static_cast<size_t>(e.packed);
    const size_t size = static_cast<size_t>(e.size);
    Status s;
    if (e.method == 0) {
      if (n != size) return Status::Damaged;
      out.assign(reinterpret_cast<const char*>(p), n);
      s = Status::Ok;
    } else if (e.method == 1) {
      s = lzw_decode(p, n, kZooLzw, size, out);
    } else {
      s = lzh_decode(p, n, kZooLzh, size, out);
    }
    if (s != Status::Ok) return s;
    if (crc16_arc(0, out.data(), out.size()) != e.crc) {
      out.clear();
      return Status::Damaged;
    }
    return Status::Ok;
  }
};

}  // namespace

const Reader& zoo_reader() {
  static const ZooReader reader;
  return reader;
}

}  // namespace qwil
