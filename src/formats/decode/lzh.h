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
  unsigned distance_bits;    // width of the distance table's count field
  unsigned distance_codes;   // most distance slots the table may have
  bool zero_count_ends;      // a block of 0 commands ends the stream (ZOO)
};

inline constexpr LzhParams kLh5{8192, 4, 14, false};
inline constexpr LzhParams kArjLzh{26624, 5, 17, false};
inline constexpr LzhParams kZooLzh{8192, 4, 14, true};

// Decodes the n packed bytes at in to exactly size bytes into out (replaced);
// Ok, or Damaged for a stream that does not hold (bad table, distance before
// the start, too little data). Never reads past in + n.
Status lzh_decode(const unsigned char* in, size_t n, const LzhParams& params, size_t size,
                  std::string& out);

}  // namespace qwil
