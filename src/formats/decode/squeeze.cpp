#include "formats/decode/squeeze.h"

#include <cstdint>

#include "formats/decode/rle90.h"

namespace qwil {

namespace {

constexpr unsigned kMaxNodes = 256;
constexpr unsigned kEndOfData = 256;

}  // namespace

Status unsqueeze(const unsigned char* in, size_t n, size_t size, std::string& out) {
  out.clear();
  if (size == 0) return Status::Ok;
  if (n < 2) return Status::Damaged;
  const unsigned nodes = in[0] | in[1] << 8;
  if (nodes == 0 || nodes > kMaxNodes || n - 2 < size_t{4} * nodes) return Status::Damaged;
  // Each bit ends at most one symbol, and each symbol expands to at most 128 bytes.
  const size_t bits = (n - 2 - size_t{4} * nodes) * 8;
  if (size / 128 > bits) return Status::Damaged;

  // child[2 * node + bit]: >= 0 the next node, < 0 the leaf of symbol ~value.
  int16_t child[2 * kMaxNodes];
  const unsigned char* table = in + 2;
  for (unsigned i = 0; i < 2 * nodes; ++i) {
    const int16_t v = static_cast<int16_t>(table[2 * i] | table[2 * i + 1] << 8);
    if (v >= 0 ? static_cast<unsigned>(v) >= nodes : static_cast<unsigned>(~v) > kEndOfData) {
      return Status::Damaged;
    }
    child[i] = v;
  }

  out.resize(size);
  Rle90Expander rle(reinterpret_cast<unsigned char*>(out.data()), size);
  unsigned char chunk[1024];
  size_t held = 0;
  unsigned node = 0;
  unsigned steps = 0;  // nodes passed for this symbol: more than there are is a cycle
  bool corrupt = false;
  bool ended = false;
  for (const unsigned char* p = table + 4 * nodes; p < in + n && !ended && !corrupt; ++p) {
    unsigned byte = *p;
    for (int b = 0; b < 8; ++b, byte >>= 1) {
      const int v = child[2 * node + (byte & 1)];
      if (v >= 0) {
        node = static_cast<unsigned>(v);
        if (++steps >= nodes) {
          corrupt = true;
          break;
        }
        continue;
      }
      node = 0;
      steps = 0;
      const unsigned symbol = static_cast<unsigned>(~v);
      if (symbol == kEndOfData) {
        ended = true;
        break;
      }
      chunk[held++] = static_cast<unsigned char>(symbol);
      if (held == sizeof chunk) {
        if (!rle.feed(chunk, held)) corrupt = true;
        held = 0;
        if (rle.full()) ended = true;
        if (corrupt || ended) break;
      }
    }
  }
  if (!corrupt && !rle.feed(chunk, held)) corrupt = true;
  if (corrupt || !rle.full()) {
    out.clear();
    return Status::Damaged;
  }
  return Status::Ok;
}

}  // namespace qwil
