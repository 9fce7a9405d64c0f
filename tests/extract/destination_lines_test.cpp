// The destination lines, written straight to a file: the form of one line,
// names the format cannot hold, and the VerySmart spread over a group.
#include "extract/destination_lines.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/settings.h"
#include "descfile/output.h"
#include "platform/files.h"
#include "select/groups.h"
#include "support/file_bytes.h"
#include "support/temp_dir_test.h"

namespace {

using qwil::settings;

class DestinationLines : public qwil_test::InTempDir {
 protected:
  DestinationLines() : InTempDir("qwlines") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(InTempDir::SetUp());
    qwil::set_defaults(settings);
    qwil::discard_output();
  }
  void TearDown() override { qwil::set_defaults(settings); }

  // The bytes of a destination file that write wrote to.
  std::string written(const std::function<void(int dest)>& write) {
    const int dest = qwil::create_text("descript.ion");
    EXPECT_GE(dest, 0);
    write(dest);
    qwil::put_output(dest, nullptr);
    qwil::close_file(dest);
    return qwil_test::read_bytes("descript.ion");
  }

  qwil_test::CwdGuard cwd_{temp_.path()};
};

TEST_F(DestinationLines, OneLineNameBlankPartLineEnd) {
  const std::string long_name(5000, 'n');
  struct Case {
    std::string name, part, want;
  } cases[] = {
      {"a.zip", "text", "a.zip text\r\n"},
      {"my file.zip", "x", "\"my file.zip\" x\r\n"},  // a blank in the name: quoted
      {"a.zip", "", "a.zip \r\n"},
      {long_name, "x", long_name.substr(0, qwil::kEntryLimit - 1) + " x\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    EXPECT_EQ(written([&c](int dest) { qwil::write_line(dest, c.name, c.part); }), c.want);
  }
}

// A name holding a line end or a double quote gets no line; the error stream
// says so, also when quiet, with the name's control bytes escaped.
TEST_F(DestinationLines, UnstorableNameIsReportedNotWritten) {
  for (int quiet : {0, 1}) {
    settings.quiet = quiet;
    testing::internal::CaptureStderr();
    EXPECT_EQ(written([](int dest) {
                qwil::write_line(dest, "a\"q.txt", "x");
                qwil::write_line(dest, "b\x1b\n.txt", "y");
                qwil::write_line(dest, "ok.txt", "z");
              }),
              "ok.txt z\r\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Skipping a\"q.txt: a name holding a line end or a double quote cannot be stored in "
              "descript.ion.\n"
              "Skipping b\\x1B\\x0A.txt: a name holding a line end or a double quote cannot be stored in "
              "descript.ion.\n");
  }
}

struct Spread {
  std::vector<std::string> names;
  size_t length;
  int maximumlines;
  std::vector<size_t> parts;  // characters each storable member's line holds
};

// Each member one 40-column row, the last the rest up to maximumlines x 40
// or 3999 characters; a member whose name cannot be stored passes its row on.
TEST_F(DestinationLines, VerySmartSpreadsRowsOverTheMembers) {
  const std::vector<std::string> d1 = {"disk1.zip"}, d2 = {"disk1.zip", "disk2.zip"},
                                 d3 = {"disk1.zip", "disk2.zip", "disk3.zip"},
                                 d4 = {"disk1.zip", "disk2.zip", "disk3.zip", "disk4.zip"};
  const std::vector<Spread> cases = {
      {d3, 100, 100, {40, 40, 20}},
      {d2, 100, 1, {40, 40}},
      {d4, 50, 100, {40, 10}},
      {d1, 200, 0, {40}},
      {d2, 5000, 100, {40, 3999}},
      {{"disk1.zip", "dis\"k2.zip", "disk3.zip"}, 100, 100, {40, 60}},
  };
  testing::internal::CaptureStderr();
  for (const Spread& c : cases) {
    SCOPED_TRACE(std::to_string(c.names.size()) + " members, " + std::to_string(c.length));
    settings.maximumlines = static_cast<int16_t>(c.maximumlines);
    std::vector<qwil::FileEntry> group(c.names.size());
    for (size_t i = 0; i < group.size(); ++i) {
      group[i].name = c.names[i];
      if (i + 1 < group.size()) group[i].next = &group[i + 1];
    }
    std::string text;
    for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
    std::string want;
    size_t p = 0, part = 0;
    for (size_t i = 0; i < c.names.size() && part < c.parts.size(); ++i) {
      if (!qwil::name_storable(c.names[i])) continue;
      want += c.names[i] + " " + text.substr(p, c.parts[part]) + "\r\n";
      p += c.parts[part++];
    }
    EXPECT_EQ(written([&](int dest) { qwil::spread_description(dest, &group[0], text); }), want);
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Skipping dis\"k2.zip"), std::string::npos);
}

TEST_F(DestinationLines, BoundsOfTheNameAndTheDescription) {
  std::string dest = "abc";
  EXPECT_EQ(qwil::append_bounded(dest, "defgh", 6), "abcde");  // up to limit - 1
  EXPECT_EQ(qwil::append_bounded(dest, "x", 6), "abcde");      // full already
  EXPECT_EQ(qwil::append_bounded(dest, "x", 0), "abcde");
  for (int lines : {2, 0, -3}) {
    SCOPED_TRACE(lines);
    settings.maximumlines = static_cast<int16_t>(lines);
    std::string text(100, 'z');
    EXPECT_EQ(qwil::limit_description(text).size(), lines > 0 ? 80u : 0u);
  }
}

}  // namespace
