// The RAR header walker over the RAR fixtures: the CRC-32 stored for the
// entry asked for, and no answer where the headers do not lead to it.
#include "formats/rar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/input_file.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

const std::string kRar = std::string(QWIL_TEST_DATA) + "/fixtures/rar/";

struct Stored {
  bool found = false;
  bool has_crc = false;
  uint32_t crc = 0;
};

Stored stored_crc(const std::string& path, size_t index, const std::string& name) {
  qwil::InputFile file;
  EXPECT_TRUE(file.open(path)) << path;
  Stored s;
  s.found = qwil::rar_stored_crc(file, index, name, s.has_crc, s.crc);
  return s;
}

TEST(RarHeaders, StoredCrcOfTheEntryAsked) {
  // The CRCs as the fixtures store them (RAR 1.5-4 and RAR 5 headers). Entry
  // numbers count every file header, folders and links included.
  struct Case {
    const char* archive;
    size_t index;
    const char* name;
    uint32_t crc;
  } cases[] = {
      {"rar29-text-link.rar", 0, "TEST.TXT", 0xBEC8A242},
      {"rar29-text-link.rar", 2, "test.txt", 0xBEC8A242},  // testdir/test.txt: its base name
      {"rar5-stored.rar", 0, "HelloWorld.txt", 0x95A043B4},
      {"rar5-compressed.rar", 0, "test.bin", 0x7CCA70CD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " " + c.name);
    const Stored s = stored_crc(kRar + c.archive, c.index, c.name);
    EXPECT_TRUE(s.found);
    EXPECT_TRUE(s.has_crc);
    EXPECT_EQ(s.crc, c.crc);
  }
}

TEST(RarHeaders, NoAnswerWhereTheHeadersDoNotLeadToTheEntry) {
  EXPECT_FALSE(stored_crc(kRar + "rar29-text-link.rar", 1, "test.txt").found);  // entry 1 is testlink
  EXPECT_FALSE(stored_crc(kRar + "rar29-text-link.rar", 9, "test.txt").found);  // past the last
  EXPECT_FALSE(stored_crc(kRar + "rar5-stored.rar", 1, "HelloWorld.txt").found);
  EXPECT_FALSE(stored_crc(kRar + "rar5-stored.rar", 0, "other.txt").found);

  qwil_test::TempDir dir;
  const std::string rar4 = qwil_test::read_bytes(kRar + "rar29-text-link.rar");
  const std::string rar5 = qwil_test::read_bytes(kRar + "rar5-stored.rar");
  qwil_test::write_bytes(dir / "cut4.rar", rar4.substr(0, 30));
  qwil_test::write_bytes(dir / "cut5.rar", rar5.substr(0, 20));
  qwil_test::write_bytes(dir / "plain.txt", "Rar! but no archive\n");
  EXPECT_FALSE(stored_crc(dir / "cut4.rar", 0, "test.txt").found);
  EXPECT_FALSE(stored_crc(dir / "cut5.rar", 0, "HelloWorld.txt").found);
  EXPECT_FALSE(stored_crc(dir / "plain.txt", 0, "plain.txt").found);
}

}  // namespace
