#include "formats/decode/rle90.h"

#include <algorithm>
#include <cstring>

namespace qwil {

bool Rle90Expander::feed(const unsigned char* in, size_t n) {
  const unsigned char* end = in + n;
  while (in < end && pos_ < size_) {
    if (escape_) {
      escape_ = false;
      const unsigned count = *in++;
      if (count == 0) {
        out_[pos_++] = 0x90;
        prev_ = 0x90;
        continue;
      }
      if (prev_ < 0) return false;
      // count is the run's whole length, the byte already written included.
      const size_t more = std::min<size_t>(count - 1, size_ - pos_);
      std::memset(out_ + pos_, prev_, more);
      pos_ += more;
      continue;
    }
    const auto* esc = static_cast<const unsigned char*>(std::memchr(in, 0x90, end - in));
    const unsigned char* stop = esc ? esc : end;
    const size_t k = std::min<size_t>(stop - in, size_ - pos_);
    if (k > 0) {
      std::memcpy(out_ + pos_, in, k);
      pos_ += k;
      prev_ = in[k - 1];
      in += k;
    }
    if (in == esc && pos_ < size_) {
      escape_ = true;
      ++in;
    }
  }
  return true;
}

Status rle90_decode(const unsigned char* in, size_t n, size_t size, std::string& out) {
  out.clear();
  if (size > rle90_most(n)) return Status::Damaged;
  out.resize(size);
  Rle90Expander rle(reinterpret_cast<unsigned char*>(out.data()), size);
  if (!rle.feed(in, n) || !rle.full()) {
    out.clear();
    return Status::Damaged;
  }
  return Status::Ok;
}

}  // namespace qwil
