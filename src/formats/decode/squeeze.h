// ARC's "squeezed" members (method 4): a Huffman tree sent as a node table,
// codes read least significant bit first, and the decoded bytes run-length
// expanded after.
#pragma once

#include <cstddef>
#include <string>

#include "formats/reader.h"

namespace qwil {

// Decodes the n packed bytes at in (node count, nodes, codes) to exactly size
// bytes into out (replaced): Ok, or Damaged for a tree with a child out of
// range or a cycle, or data that does not make size bytes. The end-of-data
// code ends it early; data that runs out exactly at size is whole too. Never
// reads past in + n.
Status unsqueeze(const unsigned char* in, size_t n, size_t size, std::string& out);

}  // namespace qwil
