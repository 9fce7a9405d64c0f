// The back-reference copy of the LZ77 decoders: length bytes from dist bytes
// back in the output, which may overlap what they write (a run).
#pragma once

#include <cstddef>
#include <cstring>

namespace qwil {

// Copies length bytes from out[pos - dist] to out[pos]; the caller has checked
// that 0 < dist <= pos and that the bytes fit.
inline void lz_copy(unsigned char* out, size_t pos, size_t dist, size_t length) {
  unsigned char* dst = out + pos;
  const unsigned char* src = dst - dist;
  if (dist >= length) {
    std::memcpy(dst, src, length);
  } else {
    for (size_t i = 0; i < length; ++i) dst[i] = src[i];  // byte by byte: each may repeat the last
  }
}

}  // namespace qwil
