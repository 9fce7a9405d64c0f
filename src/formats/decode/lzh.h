// The LZ77 + static Huffman block stream that LHA's -lh5- to -lh7-, ARJ's
// methods 1 to 3 and ZOO's method 2 share, with the window and the distance
// table as parameters.
#pragma once

#include <cstddef>
#include <string>

#include "formats/reader.h"

namespace qwil {

struct LzhParams {
  size_t window;             // the largest distance a match may reach back
  unsigned distance_bits;    // width of the distance table's count field (at most 5)
  unsigned distance_codes;   // most distance slots the table may have (at most 18)
  bool zero_count_ends;      // a block of 0 commands ends the stream (ZOO)
};

inline constexpr LzhParams kLh5{8192, 4, 14, false};
inline constexpr LzhParams kLh6{32768, 5, 16, false};
inline constexpr LzhParams kLh7{65536, 5, 17, false};
inline constexpr LzhParams kArjLzh{26624, 5, 17, false};
inline constexpr LzhParams kZooLzh{8192, 4, 14, true};

// Decodes the n packed bytes at in to exactly size bytes into out (replaced);
// Ok, or Damaged for a stream that does not hold: a code-length table that is
// over-subscribed, incomplete, has a length above 16, a count beyond its
// alphabet or a zero run past its count; a match that reaches before the
// start of the output, further back than the window or past size; more bits
// than the n bytes hold; a block of 0 commands (ZOO: one that ends the
// stream before size bytes). Never reads past in + n.
// out is allocated to size at once: the caller checks size against its
// Limits before calling.
Status lzh_decode(const unsigned char* in, size_t n, const LzhParams& params, size_t size,
                  std::string& out);

}  // namespace qwil
