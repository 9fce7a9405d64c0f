#include "formats/mz.h"

namespace qwil {

bool is_mz(ByteSource& src) {
  const unsigned char* h = src.at(0, 2);
  return h != nullptr && ((h[0] == 'M' && h[1] == 'Z') || (h[0] == 'Z' && h[1] == 'M'));
}

uint64_t mz_overlay_start(ByteSource& src) {
  if (!is_mz(src)) return 0;
  const unsigned char* h = src.at(0, 6);
  if (h == nullptr) return 0;
  const uint64_t last = le16(h + 2);  // bytes in the last 512-byte page, 0 = full
  const uint64_t pages = le16(h + 4);
  if (pages == 0) return 0;
  return last == 0 ? pages * 512 : (pages - 1) * 512 + last;
}

}  // namespace qwil
