// Where ARC's and ZOO's LZW decoders put the strings they decode: straight
// into the output, or, for run-length data, into a staging buffer that is
// expanded into the output a chunk at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/decode/rle90.h"
#include "formats/reader.h"

namespace qwil {

class LzwOutput {
 public:
  // Makes out size bytes (plus slack) and the place strings go: at most
  // cap() bytes, most being the most the codes can spell. Both buffers hold
  // slack bytes more than they are filled to, for copies of whole words.
  LzwOutput(std::string& out, size_t size, size_t most, bool rle90, size_t slack)
      : out_(out), size_(size), rle90_(rle90), rle_(sized(out, size + slack), size) {
    if (rle90) {
      // Run-length data never takes more than two bytes a byte it makes.
      cap_ = std::min(most, size > SIZE_MAX / 2 - 16 ? SIZE_MAX : 2 * size + 16);
      staged_.resize(cap_ + slack);
      feed_at_ = kChunk;
      dst_ = reinterpret_cast<unsigned char*>(staged_.data());
    } else {
      cap_ = size;
      dst_ = reinterpret_cast<unsigned char*>(out.data());
    }
  }

  // Where the strings are written, and how many bytes of it they may fill.
  unsigned char* dst() const { return dst_; }
  size_t cap() const { return cap_; }

  // After each string, with pos the bytes written to dst: expands a full
  // chunk of staged bytes; false when decoding is to stop (the run-length
  // data is corrupt, or the output is full).
  bool more(size_t pos) {
    if (pos < feed_at_) return true;
    if (!rle_.feed(dst_ + fed_, pos - fed_)) {
      corrupt_ = true;
      return false;
    }
    fed_ = pos;
    feed_at_ = pos + kChunk;
    return !rle_.full();
  }

  // Ok when the pos bytes written to dst make the whole output (out is then
  // exactly its size), else Damaged with out emptied; corrupt: the codes
  // were found bad.
  Status finish(size_t pos, bool corrupt) {
    bool whole;
    if (rle90_) {
      whole = !corrupt && !corrupt_ && rle_.feed(dst_ + fed_, pos - fed_) && rle_.full();
    } else {
      whole = !corrupt && pos == size_;
    }
    if (!whole) {
      out_.clear();
      return Status::Damaged;
    }
    out_.resize(size_);
    return Status::Ok;
  }

 private:
  static constexpr size_t kChunk = 4096;  // bytes staged before they are expanded

  static unsigned char* sized(std::string& s, size_t n) {
    s.resize(n);
    return reinterpret_cast<unsigned char*>(s.data());
  }

  std::string& out_;
  size_t size_;
  bool rle90_;
  Rle90Expander rle_;
  std::string staged_;
  unsigned char* dst_;
  size_t cap_;
  size_t fed_ = 0;
  size_t feed_at_ = SIZE_MAX;  // where the next chunk is complete; never without rle90
  bool corrupt_ = false;
};

}  // namespace qwil
