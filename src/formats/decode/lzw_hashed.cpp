#include "formats/decode/lzw_hashed.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>

#include "formats/decode/lz_copy.h"
#include "formats/decode/lzw_output.h"
#include "formats/decode/rle90.h"

namespace qwil {

namespace {

constexpr unsigned kBits = 12;
constexpr unsigned kSlots = 1u << kBits;
constexpr unsigned kMask = kSlots - 1;
constexpr unsigned kBytes = 256;        // slots 0-255: the single bytes
constexpr unsigned kProbeStep = 101;    // the first probe past a chain's end
constexpr uint16_t kNoLink = 0xFFFF;

// Contiguous 12-bit codes, least significant bit first, from a bounded buffer.
class CodeReader {
 public:
  CodeReader(const unsigned char* in, size_t n) : in_(in), end_(in + n) {}
  // The next code, or -1 when fewer than 12 bits are left.
  int get() {
    while (have_ < kBits) {
      if (in_ == end_) return -1;
      bits_ |= uint32_t{*in_++} << have_;
      have_ += 8;
    }
    const int code = static_cast<int>(bits_ & kMask);
    bits_ >>= kBits;
    have_ -= kBits;
    return code;
  }

 private:
  const unsigned char* in_;
  const unsigned char* end_;
  uint32_t bits_ = 0;
  unsigned have_ = 0;
};

// The string table: which slots are taken and, for each, where its string
// lies in the decoded bytes. Slots taken after the same home slot are
// chained, so the next one placed there goes past the chain's end.
class Table {
 public:
  Table() {
    std::fill(std::begin(length_), std::end(length_), uint16_t{0});
    std::fill(std::begin(link_), std::end(link_), kNoLink);
    for (unsigned b = 0; b < kBytes; ++b) length_[b] = 1;
    taken_ = kBytes;
  }
  bool full() const { return taken_ == kSlots; }
  bool taken(unsigned slot) const { return length_[slot] != 0; }
  uint32_t at(unsigned slot) const { return at_[slot]; }
  uint16_t length(unsigned slot) const { return length_[slot]; }

  // The slot the string (prefix, byte) takes next; the table must not be full.
  // Its home is the middle bits of the squared key (prefix + byte) | 0x800;
  // when that is taken, the free slot found from the end of the home's chain,
  // first 101 slots on, then one at a time (wrapping round the table).
  unsigned place(unsigned prefix, unsigned byte, unsigned& chain_end) const {
    const uint32_t key = (prefix + byte) | 0x800u;
    const unsigned home = (key * key >> 6) & kMask;
    chain_end = kNoLink;
    if (!taken(home)) return home;
    unsigned end = home;
    // Every link leads to a slot taken after the one it leaves, so this ends.
    while (link_[end] != kNoLink) end = link_[end];
    chain_end = end;
    unsigned slot = (end + kProbeStep) & kMask;
    while (taken(slot)) slot = (slot + 1) & kMask;
    return slot;
  }

  // Puts a string of length bytes lying at at into slot, from place().
  void put(unsigned slot, unsigned chain_end, uint32_t at, uint16_t length) {
    if (chain_end != kNoLink) link_[chain_end] = static_cast<uint16_t>(slot);
    at_[slot] = at;
    length_[slot] = length;
    ++taken_;
  }

 private:
  uint32_t at_[kSlots];
  uint16_t length_[kSlots];  // 0: the slot is free
  uint16_t link_[kSlots];
  unsigned taken_;
};

// The most bytes the codes in n packed bytes can spell: each code's string
// is at most one byte longer than the one before it, and at most a table long.
size_t hashed_most(size_t n) {
  const uint64_t codes = uint64_t{n} * 8 / kBits;
  const uint64_t most = std::min(codes * (codes + 1) / 2, codes * kSlots);
  return most > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(most);
}

}  // namespace

Status lzw_hashed_decode(const unsigned char* in, size_t n, bool rle90, size_t size,
                         std::string& out) {
  out.clear();
  if (size == 0) return Status::Ok;
  const size_t most = hashed_most(n);
  if (size > (rle90 ? rle90_most(most) : most)) return Status::Damaged;

  // The strings are written straight into dst, or staged there for the
  // run-length expansion; each table slot is where its string lies.
  LzwOutput sink(out, size, most, rle90, 0);
  unsigned char* const dst = sink.dst();
  const size_t cap = sink.cap();

  auto table = std::make_unique<Table>();
  CodeReader codes(in, n);
  bool corrupt = false;
  size_t pos = 0;
  unsigned prev = 0;       // the previous code
  size_t prev_at = 0;      // where its string lies
  size_t prev_length = 0;  // its length; 0 before the first code, which adds no string

  while (pos < cap) {
    const int read = codes.get();
    if (read < 0) break;
    const unsigned code = static_cast<unsigned>(read);
    size_t len;
    if (prev_length == 0) {
      // Only the single bytes are there to begin with.
      if (code >= kBytes) {
        corrupt = true;
        break;
      }
      dst[pos] = static_cast<unsigned char>(code);
      len = 1;
    } else {
      // The new string is the previous one and this one's first byte. A code
      // still free can only be the slot that string takes now, and then its
      // first byte is the previous string's.
      const bool known = table->taken(code);
      if (!known && table->full()) {
        corrupt = true;
        break;
      }
      const unsigned first = !known ? dst[prev_at] : code < kBytes ? code : dst[table->at(code)];
      if (!table->full()) {
        unsigned chain_end;
        const unsigned slot = table->place(prev, first, chain_end);
        if (!known && slot != code) {
          corrupt = true;
          break;
        }
        table->put(slot, chain_end, static_cast<uint32_t>(prev_at),
                   static_cast<uint16_t>(prev_length + 1));
      }
      if (code < kBytes) {
        dst[pos] = static_cast<unsigned char>(code);
        len = 1;
      } else {
        // A string added just now ends where its copy begins: copied forward.
        len = table->length(code);
        const size_t from = table->at(code);
        lz_copy(dst, pos, pos - from, std::min(len, cap - pos));
      }
    }
    prev = code;
    prev_at = pos;
    prev_length = len;
    pos += std::min(len, cap - pos);
    if (!sink.more(pos)) break;
  }
  return sink.finish(pos, corrupt);
}

}  // namespace qwil
