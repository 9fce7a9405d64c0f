// Reading text files field by field through the 4095-byte window, over real
// files in a scratch directory.
#include "descfile/field_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/file_bytes.h"
#include "support/temp_dir_test.h"

namespace {

using qwil::read_field;

class FieldReader : public qwil_test::InTempDir {
 protected:
  FieldReader() : InTempDir("qwfield") {}
  void TearDown() override {
    if (reader_.handle >= 0) qwil::close_file(reader_.handle);
  }
  // A reader at the start of a file holding bytes.
  qwil::FieldReader& open(const std::string& bytes) {
    const std::string path = dir_ + "/f.txt";
    qwil_test::write_bytes(path, bytes);
    if (reader_.handle >= 0) qwil::close_file(reader_.handle);
    reader_ = qwil::FieldReader{};  // starting state: empty window
    reader_.handle = qwil::open_text(path);
    EXPECT_GE(reader_.handle, 0);
    return reader_;
  }
  // Every line as the carry-over reads it: a LF-delimited field, then past the LF.
  std::vector<std::string> lines(const std::string& bytes) {
    qwil::FieldReader& r = open(bytes);
    std::vector<std::string> out;
    int position = 0, eol = 0;
    while (position != -1) {
      std::string line;
      position = read_field('\n', r, position, line, eol);
      EXPECT_EQ(eol, 0);
      if (position != -1 || !line.empty()) out.push_back(line);
      if (position != -1) ++position;
    }
    return out;
  }

  qwil::FieldReader reader_;
};

TEST_F(FieldReader, EmptyFileLeavesTheDestination) {
  qwil::FieldReader& r = open("");
  std::string dest = "kept";
  int eol = 7;
  EXPECT_EQ(read_field(' ', r, 0, dest, eol), -1);
  EXPECT_EQ(dest, "kept");
  EXPECT_EQ(eol, 0);
}

TEST_F(FieldReader, NameThenRestOfTheLine) {
  qwil::FieldReader& r = open("prog.zip Fine tool\nnext.zip x\n");
  std::string dest;
  int eol = 0;
  EXPECT_EQ(read_field(' ', r, 0, dest, eol), 8);
  EXPECT_EQ(dest, "prog.zip");
  EXPECT_EQ(eol, 0);
  // From the blank's position: the blank is the first character taken.
  EXPECT_EQ(read_field('\n', r, 8, dest, eol), 18);
  EXPECT_EQ(dest, "prog.zip Fine tool");
  dest.clear();
  EXPECT_EQ(read_field(' ', r, 19, dest, eol), 27);
  EXPECT_EQ(dest, "next.zip");
}

TEST_F(FieldReader, LineWithoutTheDelimiterSetsTheEndOfLineFlag) {
  qwil::FieldReader& r = open("noblank\nkey=value\n");
  std::string dest;
  int eol = 0;
  EXPECT_EQ(read_field(' ', r, 0, dest, eol), 8);  // just after the LF
  EXPECT_EQ(dest, "noblank");
  EXPECT_EQ(eol, 1);
  // The configuration pattern: '=' for the key, then LF from past the '='.
  std::string key, value;
  const int eq = read_field('=', r, 8, key, eol);
  EXPECT_EQ(eq, 11);
  EXPECT_EQ(eol, 0);
  EXPECT_EQ(read_field('\n', r, eq + 1, value, eol), 17);
  EXPECT_EQ(key + "|" + value, "key|value");
  std::string rest;
  EXPECT_EQ(read_field('=', r, 18, rest, eol), -1);
  EXPECT_EQ(eol, 0);
}

TEST_F(FieldReader, TextModeAndLastLineWithoutLineEnd) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a.zip one\r\nb.zip two\r\n", {"a.zip one", "b.zip two"}},
      {"a.zip one\nb.zip two\n", {"a.zip one", "b.zip two"}},
      {"a.zip one\nb.zip two", {"a.zip one", "b.zip two"}},       // kept although -1 came
      {"a.zip one\n\x1A" "b.zip never\n", {"a.zip one"}},         // Ctrl-Z ends the file
      {"a\rb\r\n\n", {"ab", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines(c.bytes), c.lines) << c.bytes;
}

TEST_F(FieldReader, LastLineWithoutLineEndReturnsEndAndKeepsTheText) {
  qwil::FieldReader& r = open("tail");
  std::string dest;
  int eol = 0;
  EXPECT_EQ(read_field('\n', r, 0, dest, eol), -1);
  EXPECT_EQ(dest, "tail");
  EXPECT_EQ(eol, 0);
}

TEST_F(FieldReader, FieldsAcrossWindowRefills) {
  // A first line filling the window but its last byte, so the second line
  // starts in the first window and ends in the next one.
  const std::string first(4090, 'a'), second = "crosses.zip over the edge", long_one(10000, 'L');
  EXPECT_EQ(lines(first + "\n" + second + "\n" + long_one + "\nend\n"),
            (std::vector<std::string>{first, second, long_one, "end"}));
}

TEST_F(FieldReader, WindowOfExactlyOneBlock) {
  // 4094 characters and the LF: the LF is the window's last byte.
  const std::string line(4094, 'x');
  qwil::FieldReader& r = open(line + "\n" + "next\n");
  std::string dest;
  int eol = 0;
  EXPECT_EQ(read_field(' ', r, 0, dest, eol), 0);  // LF last in the window: refilled, position 0
  EXPECT_EQ(eol, 1);
  EXPECT_EQ(dest, line);
  dest.clear();
  EXPECT_EQ(read_field('\n', r, 0, dest, eol), 4);
  EXPECT_EQ(dest, "next");

  // Delimited at the last byte: the caller's position + 1 is the window's end.
  EXPECT_EQ(lines(line + "\n"), (std::vector<std::string>{line}));
}

TEST_F(FieldReader, NulIsAnOrdinaryByte) {
  EXPECT_EQ(lines(std::string("abc\0def\nghi\n", 12)),
            (std::vector<std::string>{std::string("abc\0def", 7), "ghi"}));
  // A NUL early in a full window hides neither the rest of the window nor
  // the line that goes on into the next one.
  std::string bytes = "one\ntwo";
  bytes += '\0';
  const std::string rest(4095 - bytes.size() - 4, 'h');
  bytes += rest + "\nsix";
  bytes += "-three\nfour\n";
  EXPECT_EQ(lines(bytes), (std::vector<std::string>{"one", std::string("two\0", 4) + rest, "six-three", "four"}));
}

}  // namespace
