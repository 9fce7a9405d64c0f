// ARC's run-length code: the byte 0x90 escapes a count of repeats of the
// byte before it (0x90 0x00 stands for 0x90 itself). ARC's packed,
// squeezed and crunched members all pass through it last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/reader.h"

namespace qwil {

// Expands run-length data fed in pieces into a buffer of a fixed size,
// stopping when it is full (bytes fed after that are not looked at).
class Rle90Expander {
 public:
  // Writes into out[0, size); out must hold size bytes.
  Rle90Expander(unsigned char* out, size_t size) : out_(out), size_(size) {}
  // Expands n more packed bytes; false once the data is corrupt (a repeat
  // before any byte was written).
  bool feed(const unsigned char* in, size_t n);
  bool full() const { return pos_ == size_; }
  size_t written() const { return pos_; }

 private:
  unsigned char* out_;
  size_t size_;
  size_t pos_ = 0;
  int prev_ = -1;        // the byte a repeat copies; -1 before the first
  bool escape_ = false;  // the last byte fed was an unpaired 0x90
};

// The most bytes n packed bytes can expand to.
inline size_t rle90_most(size_t n) { return n > SIZE_MAX / 128 ? SIZE_MAX : n * 128; }

// Decodes the n packed bytes at in to exactly size bytes into out
// (replaced): Ok, or Damaged when they do not make size bytes. Never reads
// past in + n.
Status rle90_decode(const unsigned char* in, size_t n, size_t size, std::string& out);

}  // namespace qwil
