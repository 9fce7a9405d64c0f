// ARJ's method 4 ("fastest"): LZ77 with fixed prefix codes and no tables.
#pragma once

#include <cstddef>
#include <string>

#include "formats/reader.h"

namespace qwil {

// Decodes the n packed bytes at in to exactly size bytes into out (replaced);
// Ok, or Damaged for a match that reaches before the start of the output or
// past size, or a stream that needs more bits than the n bytes hold. Never
// reads past in + n. out is allocated to size at once: the caller checks
// size against its Limits before calling.
Status arj4_decode(const unsigned char* in, size_t n, size_t size, std::string& out);

}  // namespace qwil
