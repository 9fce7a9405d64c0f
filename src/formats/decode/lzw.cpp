#include "formats/decode/lzw.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "formats/decode/lzw_output.h"
#include "formats/decode/rle90.h"

namespace qwil {

namespace {

constexpr unsigned kClear = 256;
constexpr unsigned kEnd = 257;
constexpr unsigned kMinBits = 9;
constexpr unsigned kMaxTable = 1u << 13;
constexpr size_t kSlack = 8;

// Codes of a given width, least significant bit first, from a bounded buffer.
class CodeReader {
 public:
  CodeReader(const unsigned char* in, size_t n) : in_(in), end_(in + n) {}
  // The next code of width bits, or -1 when fewer bits are left.
  long get(unsigned width) {
    while (have_ < width) {
      if (in_ == end_) return -1;
      bits_ |= uint64_t{*in_++} << have_;
      have_ += 8;
    }
    const long code = static_cast<long>(bits_ & ((uint64_t{1} << width) - 1));
    bits_ >>= width;
    have_ -= width;
    return code;
  }
  // Skips count codes of width bits; false when the data ends first.
  bool skip(unsigned count, unsigned width) {
    for (unsigned i = 0; i < count; ++i) {
      if (get(width) < 0) return false;
    }
    return true;
  }

 private:
  const unsigned char* in_;
  const unsigned char* end_;
  uint64_t bits_ = 0;
  unsigned have_ = 0;
};

// The most bytes the codes in n packed bytes can spell: each code's string
// is at most one byte longer than the one before it, and at most a table long.
size_t lzw_most(size_t n, unsigned max_bits) {
  const uint64_t codes = uint64_t{n} * 8 / kMinBits;
  const uint64_t by_growth = codes * (codes + 1) / 2;
  const uint64_t by_table = codes << max_bits;
  const uint64_t most = std::min(by_growth, by_table);
  return most > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(most);
}

}  // namespace

Status lzw_decode(const unsigned char* in, size_t n, const LzwParams& params, size_t size,
                  std::string& out) {
  out.clear();
  if (size == 0) return Status::Ok;
  if (params.max_bits < kMinBits || params.max_bits > 13) return Status::Damaged;
  const size_t most = lzw_most(n, params.max_bits);
  if (size > (params.rle90 ? rle90_most(most) : most)) return Status::Damaged;

  // The strings are written straight into dst; each table entry is where its
  // string lies there (the previous string and the first byte after it).
  LzwOutput sink(out, size, most, params.rle90, kSlack);
  unsigned char* const dst = sink.dst();
  const size_t cap = sink.cap();

  uint32_t at[kMaxTable];
  uint16_t length[kMaxTable];
  const unsigned table = 1u << params.max_bits;
  const unsigned first = params.end_code ? kEnd + 1 : kClear + 1;
  unsigned next = first;
  unsigned width = kMinBits;
  unsigned in_group = 0;  // codes read at this width since it began (padding variants)
  size_t pos = 0;
  size_t prev_at = 0;
  size_t prev_length = 0;  // 0 right after a clear: the next code adds no entry
  bool corrupt = false;
  CodeReader codes(in, n);

  while (pos < cap) {
    if (next >= (1u << width) && width < params.max_bits) {
      if (params.group_padding && !codes.skip((8 - in_group % 8) % 8, width)) break;
      ++width;
      in_group = 0;
    }
    const long read = codes.get(width);
    if (read < 0) break;
    const unsigned code = static_cast<unsigned>(read);
    ++in_group;
    if (code == kClear) {
      if (params.group_padding && !codes.skip((8 - in_group % 8) % 8, width)) break;
      next = first;
      width = kMinBits;
      in_group = 0;
      prev_length = 0;
      continue;
    }
    if (params.end_code && code == kEnd) break;
    if (prev_length > 0 && next < table) {
      at[next] = static_cast<uint32_t>(prev_at);
      length[next] = static_cast<uint16_t>(prev_length + 1);
      ++next;
    }
    size_t len;
    if (code < kClear) {
      dst[pos] = static_cast<unsigned char>(code);
      len = 1;
    } else {
      if (code < first || code >= next) {
        corrupt = true;
        break;
      }
      len = length[code];
      const size_t from = at[code];
      const size_t k = std::min(len, cap - pos);
      if (pos - from >= 8) {
        // Eight bytes a step, each read before the step writes over it;
        // the last step may write up to seven bytes into the slack.
        for (size_t i = 0; i < k; i += 8) {
          uint64_t word;
          std::memcpy(&word, dst + from + i, 8);
          std::memcpy(dst + pos + i, &word, 8);
        }
      } else {
        for (size_t i = 0; i < k; ++i) dst[pos + i] = dst[from + i];
      }
    }
    prev_at = pos;
    prev_length = len;
    pos += std::min(len, cap - pos);
    if (!sink.more(pos)) break;
  }
  return sink.finish(pos, corrupt);
}

}  // namespace qwil
