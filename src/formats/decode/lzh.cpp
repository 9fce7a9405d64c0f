#include "formats/decode/lzh.h"

#include <cstdint>
#include <cstring>

#include "formats/decode/lz_copy.h"
#include "formats/decode/msb_bits.h"

namespace qwil {
namespace {

constexpr unsigned kNc = 510;        // literal/length symbols
constexpr unsigned kNt = 19;         // temp (code-length) symbols
constexpr unsigned kMaxNp = 18;      // distance slots this decoder can hold
constexpr unsigned kMaxLen = 16;     // longest code
constexpr uint32_t kLink = 0x80;     // entry points at a second-level table
constexpr uint32_t kNoSymbol = 0xFFFF;

// Root table widths, and room for the second-level tables: a complete code
// has at most (symbols / 2) second-level tables of at most 2^(16 - root)
// entries each.
constexpr unsigned kCRoot = 9;
constexpr unsigned kSmallRoot = 7;
constexpr size_t kCRoom = (size_t{1} << kCRoot) + (kNc / 2) * (size_t{1} << (kMaxLen - kCRoot));
constexpr size_t kSmallRoom =
    (size_t{1} << kSmallRoot) + (kNt / 2 + 1) * (size_t{1} << (kMaxLen - kSmallRoot));

// A decode table: entry = symbol << 16 | code length, or for a code longer
// than the root, second-level offset << 16 | kLink | second-level width.
// An empty code (no lengths at all) decodes to kNoSymbol, which every user
// refuses.
struct Table {
  uint32_t* e;
  unsigned root;
  size_t room;
};

// Fills t for the lengths of nsym symbols (each 0 to 16); false when the
// lengths are over-subscribed or leave codes unused.
bool build(Table& t, const uint8_t* len, unsigned nsym) {
  // Four sets of counts, so that runs of one length do not wait on each other.
  unsigned counts[4][kMaxLen + 1] = {};
  unsigned i4 = 0;
  for (; i4 + 4 <= nsym; i4 += 4) {
    ++counts[0][len[i4]];
    ++counts[1][len[i4 + 1]];
    ++counts[2][len[i4 + 2]];
    ++counts[3][len[i4 + 3]];
  }
  for (; i4 < nsym; ++i4) ++counts[0][len[i4]];
  unsigned count[kMaxLen + 1];
  for (unsigned l = 0; l <= kMaxLen; ++l) count[l] = counts[0][l] + counts[1][l] + counts[2][l] + counts[3][l];
  const size_t root_size = size_t{1} << t.root;
  if (count[0] == nsym) {
    for (size_t i = 0; i < root_size; ++i) t.e[i] = kNoSymbol << 16;
    return true;
  }
  int64_t left = 1;
  for (unsigned l = 1; l <= kMaxLen; ++l) {
    left = left * 2 - count[l];
    if (left < 0) return false;  // over-subscribed
  }
  if (left != 0) return false;   // incomplete
  // Symbols in canonical order: by length, then by symbol.
  unsigned offs[kMaxLen + 2];
  offs[1] = 0;
  for (unsigned l = 1; l <= kMaxLen; ++l) offs[l + 1] = offs[l] + count[l];
  uint16_t sorted[kNc];
  for (unsigned i = 0; i < nsym; ++i)
    if (len[i] != 0) sorted[offs[len[i]]++] = static_cast<uint16_t>(i);
  const unsigned used = nsym - count[0];
  // Codes: one more than the last of the same length, doubled at each
  // longer length. Short codes fill root ranges; long ones are gathered by
  // their root prefix.
  uint32_t codes[kNc];
  uint32_t code = 0;
  unsigned k = 0;
  for (unsigned l = 1; l <= kMaxLen; ++l) {
    for (unsigned c = 0; c < count[l]; ++c, ++k) {
      codes[k] = code++;
      if (l <= t.root) {
        const uint32_t entry = uint32_t{sorted[k]} << 16 | l;
        const size_t from = size_t{codes[k]} << (t.root - l);
        const size_t span = size_t{1} << (t.root - l);
        for (size_t i = 0; i < span; ++i) t.e[from + i] = entry;
      }
    }
    code <<= 1;
  }
  // Long codes, in canonical order, have non-decreasing root prefixes; the
  // last code of a prefix is its longest and sets its table's width.
  size_t next = root_size;
  k = 0;  // the first long code in canonical order
  for (unsigned l = 1; l <= t.root && l <= kMaxLen; ++l) k += count[l];
  while (k < used) {
    const unsigned l0 = len[sorted[k]];
    const uint32_t prefix = codes[k] >> (l0 - t.root);
    unsigned end = k;
    while (end < used) {
      const unsigned l = len[sorted[end]];
      if ((codes[end] >> (l - t.root)) != prefix) break;
      ++end;
    }
    const unsigned width = len[sorted[end - 1]] - t.root;
    const size_t sub_size = size_t{1} << width;
    if (next + sub_size > t.room) return false;
    t.e[prefix] = static_cast<uint32_t>(next) << 16 | kLink | width;
    for (; k < end; ++k) {
      const unsigned l = len[sorted[k]];
      const uint32_t low = codes[k] & ((uint32_t{1} << (l - t.root)) - 1);
      const uint32_t entry = uint32_t{sorted[k]} << 16 | l;
      const size_t from = next + (size_t{low} << (t.root + width - l));
      const size_t span = size_t{1} << (t.root + width - l);
      for (size_t i = 0; i < span; ++i) t.e[from + i] = entry;
    }
    next += sub_size;
  }
  return true;
}

// A table whose every code is sym and takes no bits.
void single(Table& t, unsigned sym) {
  const size_t root_size = size_t{1} << t.root;
  for (size_t i = 0; i < root_size; ++i) t.e[i] = uint32_t{sym} << 16;
}

// The next symbol of t; needs 16 bits at hand.
inline unsigned decode(const Table& t, msb::BitReader& br) {
  const uint64_t w = br.window();
  uint32_t e = t.e[w >> (64 - t.root)];
  if (e & kLink) e = t.e[(e >> 16) + ((w << t.root) >> (64 - (e & 31)))];
  br.skip(e & 31);
  return e >> 16;
}

struct Decoder {
  uint32_t c_entries[kCRoom];
  uint32_t t_entries[kSmallRoom];
  uint32_t p_entries[kSmallRoom];
  Table c{c_entries, kCRoot, kCRoom};
  Table t{t_entries, kSmallRoot, kSmallRoom};
  Table p{p_entries, kSmallRoot, kSmallRoom};
};

// Reads a temp or distance table of at most nmax symbols, count field width
// nbit; after symbol index 2 a temp table has a 2-bit run of zero lengths.
bool read_small(msb::BitReader& br, Table& t, unsigned nmax, unsigned nbit, bool temp) {
  const unsigned n = br.bits(nbit);
  if (n == 0) {
    const unsigned sym = br.bits(nbit);
    if (sym >= nmax) return false;
    single(t, sym);
    return true;
  }
  if (n > nmax) return false;
  uint8_t len[kNt > kMaxNp ? kNt : kMaxNp] = {};
  unsigned i = 0;
  while (i < n) {
    br.refill();
    unsigned l = br.take(3);
    if (l == 7) {
      while (br.take(1) == 1) {
        if (++l > kMaxLen) return false;
        br.refill();
      }
    }
    len[i++] = static_cast<uint8_t>(l);
    // The encoder may send the run past the count: those lengths are 0 anyway.
    if (temp && i == 3) i += br.take(2);
  }
  return build(t, len, nmax);
}

// Reads the literal/length table through the temp table.
bool read_c(msb::BitReader& br, Decoder& d) {
  const unsigned n = br.bits(9);
  if (n == 0) {
    const unsigned sym = br.bits(9);
    if (sym >= kNc) return false;
    single(d.c, sym);
    return true;
  }
  if (n > kNc) return false;
  uint8_t len[kNc] = {};
  unsigned i = 0;
  while (i < n) {
    br.refill();
    const unsigned s = decode(d.t, br);
    if (s >= kNt) return false;
    if (s <= 2) {
      const unsigned run = s == 0 ? 1 : s == 1 ? br.take(4) + 3 : br.take(9) + 20;
      if (run > n - i) return false;
      i += run;  // len[] is zero already
    } else {
      len[i++] = static_cast<uint8_t>(s - 2);
    }
  }
  return build(d.c, len, kNc);
}

}  // namespace

Status lzh_decode(const unsigned char* in, size_t n, const LzhParams& params, size_t size,
                  std::string& out) {
  out.clear();
  if (params.distance_codes > kMaxNp || params.distance_bits > 5 || params.distance_bits == 0)
    return Status::Damaged;
  if (size == 0) return Status::Ok;
  thread_local Decoder d;
  msb::BitReader br(in, n);
  std::string buf;
  buf.resize(size);
  unsigned char* o = reinterpret_cast<unsigned char*>(buf.data());
  size_t pos = 0;
  const size_t window = params.window;
  const unsigned np = params.distance_codes;
  uint32_t left = 0;  // commands left in the block
  while (pos < size) {
    if (left == 0) {
      left = br.bits(16);
      // 0 commands: ZOO's end of stream, here before size bytes; corrupt
      // elsewhere. Either way the stream does not hold.
      if (left == 0) return Status::Damaged;
      if (!read_small(br, d.t, kNt, 5, true) || !read_c(br, d) ||
          !read_small(br, d.p, np, params.distance_bits, false) || br.overrun())
        return Status::Damaged;
    }
    --left;
    br.refill();
    const unsigned c = decode(d.c, br);
    if (c < 256) {
      o[pos++] = static_cast<unsigned char>(c);
    } else {
      if (c >= kNc) return Status::Damaged;
      const size_t length = c - 253;
      const unsigned slot = decode(d.p, br);
      if (slot >= np) return Status::Damaged;
      const size_t dist = (slot < 2 ? slot : (size_t{1} << (slot - 1)) + br.take(slot - 1)) + 1;
      if (dist > pos || dist > window || length > size - pos) return Status::Damaged;
      lz_copy(o, pos, dist, length);
      pos += length;
    }
    if (br.overrun()) return Status::Damaged;
  }
  out.swap(buf);
  return Status::Ok;
}

}  // namespace qwil
