// The LZW family of the DOS archivers: ARC's crunched (method 8) and
// squashed (method 9) members and ZOO's method 1. Codes are packed least
// significant bit first, start 9 bits wide and grow to a maximum; code 256
// clears the table. The variants differ only in the parameters below.
#pragma once

#include <cstddef>
#include <string>

#include "formats/reader.h"

namespace qwil {

struct LzwParams {
  unsigned max_bits;   // the widest code, 12 or 13
  bool end_code;       // code 257 ends the stream (and the first string is 258)
  bool group_padding;  // a clear skips the rest of its group of eight codes
  bool rle90;          // the decoded bytes are run-length data, expanded after
};

// ARC method 8, after its leading width byte (12).
inline constexpr LzwParams kArcCrunched{12, false, true, true};
// ARC method 9.
inline constexpr LzwParams kArcSquashed{13, false, true, false};
// ZOO method 1.
inline constexpr LzwParams kZooLzw{13, true, false, false};

// Decodes the n packed bytes at in to exactly size bytes into out (replaced):
// Ok, or Damaged for a code not yet defined, a run-length repeat before any
// byte, or data that does not make size bytes. Decoding stops when size bytes
// are made, at the end code or at the end of the data. Never reads past
// in + n.
Status lzw_decode(const unsigned char* in, size_t n, const LzwParams& params, size_t size,
                  std::string& out);

}  // namespace qwil
