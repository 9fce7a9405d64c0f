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

// kCrc16Slices[k][i]: the CRC-16 of byte i followed by k zero bytes, so that
// eight bytes are taken in one step.
constexpr std::array<std::array<uint16_t, 256>, 8> crc16_slices() {
  std::array<std::array<uint16_t, 256>, 8> t{};
  t[0] = kCrc16;
  for (unsigned k = 1; k < 8; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ kCrc16[t[k - 1][i] & 0xFF]);
    }
  }
  return t;
}

constexpr auto kCrc16Slices = crc16_slices();

// CRC-32 eight bytes a step: table k gives the CRC of a byte followed by k
// zero bytes, so eight lookups replace eight dependent steps.
constexpr std::array<std::array<uint32_t, 256>, 8> slice_tables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  t[0] = reflected_table<uint32_t>(0xEDB88320u);
  for (unsigned k = 1; k < 8; ++k)
    for (unsigned i = 0; i < 256; ++i) t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
  return t;
}

constexpr auto kCrc32 = slice_tables();

}  // namespace

uint16_t crc16_arc(uint16_t crc, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  const auto& t = kCrc16Slices;
  for (; n >= 8; n -= 8, p += 8) {
    const unsigned a = (p[0] ^ crc) & 0xFF;
    const unsigned b = (p[1] ^ (crc >> 8)) & 0xFF;
    crc = static_cast<uint16_t>(t[7][a] ^ t[6][b] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
                                t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
  }
  for (size_t i = 0; i < n; ++i) crc = static_cast<uint16_t>(kCrc16[(crc ^ p[i]) & 0xFF] ^ (crc >> 8));
  return crc;
}

uint32_t crc32_zip(uint32_t crc, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
  for (; n >= 8; n -= 8, p += 8) {
    const uint32_t lo = crc ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    crc = kCrc32[7][lo & 0xFF] ^ kCrc32[6][(lo >> 8) & 0xFF] ^ kCrc32[5][(lo >> 16) & 0xFF] ^
          kCrc32[4][lo >> 24] ^ kCrc32[3][p[4]] ^ kCrc32[2][p[5]] ^ kCrc32[1][p[6]] ^ kCrc32[0][p[7]];
  }
  for (; n > 0; --n, ++p) crc = kCrc32[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace qwil
