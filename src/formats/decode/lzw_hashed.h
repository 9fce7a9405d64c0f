// ARC's old crunching (methods 5 and 6): LZW with fixed 12-bit codes whose
// table places each new string at a slot found by hashing its prefix code
// and last byte, so the decoder replays the encoder's hashing to know which
// code each new string got. Method 6 run-length packs the bytes first.
// (Method 7 hashes otherwise, in a way not known here, and is not read.)
//
// How the codes are read where the format's known facts leave it open (the
// choices follow ARC's later method 8):
// - codes are packed least significant bit first, contiguously (no groups,
//   no header byte, no clear or end code); leftover bits of fewer than 12
//   at the end are padding;
// - slots 0-255 hold the single bytes; the first code must be one of them
//   and adds no string;
// - every later code adds "previous string + first byte of this one"; a code
//   naming a slot still empty is only good if it is the very slot that
//   string is about to take (the string repeats the previous one's start);
// - the hash key is the prefix's slot number plus the byte; when the home
//   slot is taken, the links are followed from it to the end of its chain,
//   the probe starts 101 slots past that end (then one at a time, wrapping
//   round), and the slot found is linked from that end;
// - once all 4096 slots are taken no more strings are added.
#pragma once

#include <cstddef>
#include <string>

#include "formats/reader.h"

namespace qwil {

// Decodes the n packed bytes at in to exactly size bytes into out
// (replaced), run-length expanding them after when rle90 (method 6): Ok, or
// Damaged for a code not yet defined, a run-length repeat before any byte,
// or data that does not make size bytes. Never reads past in + n.
Status lzw_hashed_decode(const unsigned char* in, size_t n, bool rle90, size_t size,
                         std::string& out);

}  // namespace qwil
