// The read-only input file: small files read whole, big ones through a
// window, and only regular files opened at all.
#include "platform/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace qwil {
namespace {

using qwil_test::TempDir;
using qwil_test::write_bytes;

// n bytes that differ from their neighbours, so a misplaced read shows.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

std::string bytes_at(InputFile& f, uint64_t pos, size_t n) {
  const unsigned char* p = f.at(pos, n);
  return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string("<none>");
}

// Up to the limit a file is read whole, past it piece by piece; either way
// at, block and copy give the file's own bytes, and nothing past its end.
TEST(InputFile, SmallWholeAndBigThroughAWindow) {
  TempDir d;
  for (size_t size : {size_t{10}, InputFile::kWholeMax, InputFile::kWholeMax + 1, size_t{200000}}) {
    const std::string text = pattern(size);
    write_bytes(d / "f", text);
    InputFile f;
    ASSERT_TRUE(f.open(d / "f")) << size;
    EXPECT_EQ(f.size(), size);
    EXPECT_EQ(f.whole(), size <= InputFile::kWholeMax) << size;
    EXPECT_EQ(bytes_at(f, 0, 3), text.substr(0, 3));
    EXPECT_EQ(bytes_at(f, size - 4, 4), text.substr(size - 4)) << size;
    if (size > 65536 + 8) {
      // Across the edge of the window read last, and back before it.
      EXPECT_EQ(bytes_at(f, 65536 - 5, 10), text.substr(65536 - 5, 10));
      EXPECT_EQ(bytes_at(f, 100, 20), text.substr(100, 20));
    }
    EXPECT_EQ(f.at(size - 3, 4), nullptr) << size;  // reaches past the end
    EXPECT_EQ(f.at(size + 1, 0), nullptr);
    size_t len = 0;
    const unsigned char* b = f.block(size / 2, len);
    ASSERT_NE(b, nullptr);
    ASSERT_GE(len, 1u);
    ASSERT_LE(len, size - size / 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), len), text.substr(size / 2, len));
    EXPECT_EQ(f.block(size, len), nullptr);
    EXPECT_EQ(len, 0u);
    // copy leaves what at gave in place.
    const unsigned char* first = f.at(0, 3);
    ASSERT_NE(first, nullptr);
    char tail[8];
    EXPECT_EQ(f.copy(size - 2, tail, sizeof tail), 2);
    EXPECT_EQ(std::string(tail, 2), text.substr(size - 2));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first), 3), text.substr(0, 3));
    EXPECT_FALSE(f.failed());
  }
}

// A FIFO, a directory or a missing name is refused, and the open of a FIFO
// with no writer returns at once.
TEST(InputFile, OnlyRegularFilesOpen) {
  TempDir d;
  ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((d / "dir").c_str(), 0755), 0);
  write_bytes(d / "real", "abc");
  ASSERT_EQ(symlink("real", (d / "link").c_str()), 0);
  for (const char* name : {"fifo", "dir", "missing"}) {
    InputFile f;
    EXPECT_FALSE(f.open(d / name)) << name;
  }
  InputFile f;
  ASSERT_TRUE(f.open(d / "link"));  // a link is followed
  EXPECT_EQ(bytes_at(f, 0, 3), "abc");
}

}  // namespace
}  // namespace qwil
