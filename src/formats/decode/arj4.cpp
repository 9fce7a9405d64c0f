#include "formats/decode/arj4.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "formats/decode/lz_copy.h"
#include "formats/decode/msb_bits.h"

namespace qwil {
namespace {

// Counts leading 1 bits, at most max; a 0 bit ends the count and is taken,
// after max 1 bits none is. Needs max bits at hand.
inline unsigned ones(msb::BitReader& br, unsigned max) {
  const unsigned run = static_cast<unsigned>(std::countl_one(br.window()));
  if (run >= max) {
    br.skip(max);
    return max;
  }
  br.skip(run + 1);
  return run;
}

}  // namespace

Status arj4_decode(const unsigned char* in, size_t n, size_t size, std::string& out) {
  out.clear();
  if (size == 0) return Status::Ok;
  msb::BitReader br(in, n);
  std::string buf;
  buf.resize(size);
  unsigned char* o = reinterpret_cast<unsigned char*>(buf.data());
  size_t pos = 0;
  while (pos < size) {
    // At most 8 + 7 + 5 + 13 bits a command.
    br.refill();
    const unsigned k = ones(br, 7);
    if (k == 0) {
      o[pos++] = static_cast<unsigned char>(br.take(8));
    } else {
      const size_t length = (size_t{1} << k) - 1 + br.take(k) + 2;
      const unsigned j = ones(br, 4);
      const size_t dist = (size_t{1} << (9 + j)) - 512 + br.take(9 + j) + 1;
      if (dist > pos || length > size - pos) return Status::Damaged;
      lz_copy(o, pos, dist, length);
      pos += length;
    }
    if (br.overrun()) return Status::Damaged;
  }
  out.swap(buf);
  return Status::Ok;
}

}  // namespace qwil
