// CRC-16/ARC, eight bytes a step, against its check value and against the
// plain one-byte-a-step definition at every length and split.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/crc.h"

namespace {

uint16_t crc16_bitwise(const std::string& s) {
  uint16_t crc = 0;
  for (unsigned char c : s) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

TEST(Crc16Arc, CheckValueAndEveryLengthAndSplit) {
  EXPECT_EQ(qwil::crc16_arc(0, "123456789", 9), 0xBB3D);
  std::mt19937 rng(16);
  std::string data;
  for (int i = 0; i < 80; ++i) data += static_cast<char>(rng());
  for (size_t n = 0; n <= data.size(); ++n) {
    const std::string s = data.substr(0, n);
    const uint16_t want = crc16_bitwise(s);
    ASSERT_EQ(qwil::crc16_arc(0, s.data(), n), want) << n;
    const size_t half = n / 3;
    EXPECT_EQ(qwil::crc16_arc(qwil::crc16_arc(0, s.data(), half), s.data() + half, n - half), want) << n;
  }
}

}  // namespace
