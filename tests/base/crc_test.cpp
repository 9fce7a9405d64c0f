#include "base/crc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The CRC-32 a bit at a time, as the polynomial defines it.
uint32_t crc32_bitwise(const std::string& s) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : s) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

TEST(Crc, CheckValuesAndEveryLengthAndStart) {
  EXPECT_EQ(qwil::crc32_zip(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(qwil::crc16_arc(0, "123456789", 9), 0xBB3D);
  EXPECT_EQ(qwil::crc32_zip(0, "", 0), 0u);
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(i * 37 + (i >> 3)));
  // Every start and length up to 40 bytes, whole and continued in two parts.
  for (size_t from = 0; from < 9; ++from) {
    for (size_t n = 0; n + from <= 40; ++n) {
      const std::string s = bytes.substr(from, n);
      const uint32_t want = crc32_bitwise(s);
      EXPECT_EQ(qwil::crc32_zip(0, s.data(), s.size()), want) << from << " " << n;
      const size_t cut = n / 3;
      EXPECT_EQ(qwil::crc32_zip(qwil::crc32_zip(0, s.data(), cut), s.data() + cut, n - cut), want);
    }
  }
  EXPECT_EQ(qwil::crc32_zip(0, bytes.data(), bytes.size()), crc32_bitwise(bytes));
}

}  // namespace
