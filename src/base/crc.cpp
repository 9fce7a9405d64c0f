#include "base/crc.h"

#include <array>

namespace qwil {

namespace {

// The byte table of a reflected CRC with polynomial poly.
template <typename T>
constexpr std::array<T, 256> reflected_table(T poly) {
  std::array<T, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    T c = static_cast<T>(i);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<T>(poly ^ (c >> 1)) : static_cast<T>(c >> 1);
    t[i] = c;
  }
  return t;
}

constexpr auto kCrc16 = reflected_table<uint16_t>(0xA001);
constexpr auto kCrc32 = reflected_table<uint32_t>(0xEDB88320u);

}  // namespace

uint16_t crc16_arc(uint16_t crc, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) crc = static_cast<uint16_t>(kCrc16[(crc ^ p[i]) & 0xFF] ^ (crc >> 8));
  return crc;
}

uint32_t crc32_zip(uint32_t crc, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = kCrc32[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace qwil
