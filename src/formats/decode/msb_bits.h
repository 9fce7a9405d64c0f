// A most-significant-bit-first reader over a whole buffer, for the decoders
// of this folder. It keeps at least 57 bits at hand after refill(), so a
// decoder refills once and then takes up to 57 bits without checks. Past the
// end of the data it reads zero bits; overrun() tells when bits beyond the
// data were taken, which a decoder must then treat as a broken stream.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qwil::msb {

class BitReader {
 public:
  BitReader(const unsigned char* in, size_t n) : in_(in), n_(n) {}

  // Tops the buffer up to at least 57 bits (zero bits past the end).
  void refill() {
    if (pos_ + 8 <= n_) {
      uint64_t w;
      std::memcpy(&w, in_ + pos_, 8);
      if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
      // The bits past the counted bytes are those of the next bytes, which
      // the next refill puts in the same place again.
      buf_ |= w >> cnt_;
      pos_ += (63 - cnt_) >> 3;
      cnt_ |= 56;
      return;
    }
    while (cnt_ <= 56) {
      const uint64_t b = pos_ < n_ ? in_[pos_] : 0;
      buf_ |= b << (56 - cnt_);
      ++pos_;
      cnt_ += 8;
    }
  }

  // The next k bits (1 to 32) without taking them; needs k bits at hand.
  uint32_t peek(unsigned k) const { return static_cast<uint32_t>(buf_ >> (64 - k)); }
  // The raw buffer: the next bit is its top bit.
  uint64_t window() const { return buf_; }
  // Takes k bits (0 to 32); needs k bits at hand.
  void skip(unsigned k) {
    buf_ <<= k;
    cnt_ -= k;
  }
  // Takes and returns the next k bits (1 to 32); needs k bits at hand.
  uint32_t take(unsigned k) {
    const uint32_t v = peek(k);
    skip(k);
    return v;
  }
  // Refills as needed and takes the next k bits (0 to 32).
  uint32_t bits(unsigned k) {
    if (k == 0) return 0;
    if (cnt_ < k) refill();
    return take(k);
  }
  // True once more bits were taken than the data holds.
  bool overrun() const { return pos_ > n_ && (pos_ - n_) * 8 > cnt_; }

 private:
  const unsigned char* in_;
  size_t n_;
  size_t pos_ = 0;      // bytes put into the buffer, zero bytes past the end counted
  uint64_t buf_ = 0;    // the bits at hand, the next one on top
  unsigned cnt_ = 0;    // how many bits of buf_ are at hand
};

}  // namespace qwil::msb
