// Destination files in UTF-8: one that a file manager made (byte-order mark,
// LF, no DOS attribute) and the encoding chosen by -u or encoding=utf8,
// through whole runs of the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_helper.h"

namespace {

using qwil_e2e::RunResult;
using qwil_e2e::TestBed;
using Names = std::vector<std::string>;

const std::string kMark = "\xEF\xBB\xBF";
const std::string kNbsp = "\xC2\xA0";  // what the hard space 0xFF becomes
// "Café für alle" in code page 437, as an archive of the time holds it.
const char* kCp437Diz = "Caf\x82 f\x81r alle\r\n";
const std::string kCp437Line = "Caf\x82\xFF" "f\x81r\xFF" "alle";
const std::string kUtf8Line = "Caf\xC3\xA9" + kNbsp + "f\xC3\xBCr" + kNbsp + "alle";

class Encodings : public ::testing::Test {
 protected:
  void SetUp() override {
    TestBed::need_zip_tools();
  }
  TestBed bed;
};

TEST_F(Encodings, AFileManagersUtf8FileKeepsItsMarkAndGetsUtf8Lines) {
  // As such a file manager writes it: the mark, UTF-8 text, LF, no attribute.
  const std::string note = "plain.zip My own note - d\xC3\xA9j\xC3\xA0 vu";
  bed.write_file("descript.ion", kMark + note + "\n");
  bed.make_zip("plain.zip", {{"FILE_ID.DIZ", "Not this one\r\n"}});
  bed.make_zip("new.zip", {{"FILE_ID.DIZ", kCp437Diz}});
  bed.make_zip("none.zip", {{"OTHER.TXT", "x"}});
  RunResult r = bed.run({"*.*"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The note stays, with no second plain.zip line; descript.ion gets no entry
  // of its own; the new lines, the no-description text too, are UTF-8.
  const std::string expected =
      kMark + note + "\r\nnone.zip " + kNbsp + "\r\nnew.zip " + kUtf8Line + "\r\n";
  EXPECT_EQ(bed.read_file("descript.ion"), expected);
  EXPECT_EQ(bed.unpacker_runs(),
            (Names{"-t none.zip file_id.diz", "-t none.zip desc.sdi", "-t new.zip file_id.diz"}));

  RunResult again = bed.run({"*.*"});
  ASSERT_EQ(again.code, 0) << again.out << again.err;
  EXPECT_EQ(bed.read_file("descript.ion"), expected);
  EXPECT_EQ(bed.unpacker_runs().size(), 3u);

  // Described afresh, the entry behind the mark is replaced and the mark
  // stays first.
  RunResult fresh = bed.run({"-n", "plain.zip"});
  ASSERT_EQ(fresh.code, 0) << fresh.out << fresh.err;
  EXPECT_EQ(bed.read_file("descript.ion"),
            kMark + "none.zip " + kNbsp + "\r\nnew.zip " + kUtf8Line + "\r\nplain.zip Not" + kNbsp + "this" + kNbsp + "one\r\n");
}

TEST_F(Encodings, TheDestinationFileInAnyCaseIsNeverDescribed) {
  // Made by another program: no hidden attribute, not the configured case.
  bed.write_file("DESCRIPT.ION", "old.zip Old entry\r\n");
  bed.make_zip("new.zip", {{"FILE_ID.DIZ", "New\r\n"}});
  RunResult r = bed.run({"*.*"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(bed.read_file("DESCRIPT.ION"), "old.zip Old entry\r\nnew.zip New\r\n");
  EXPECT_EQ(bed.unpacker_runs(), (Names{"-t new.zip file_id.diz"}));
  // Named on its own, it is still not selected.
  RunResult named = bed.run({"-n", "descript.ion", "DESCRIPT.ION"});
  ASSERT_EQ(named.code, 0) << named.out << named.err;
  EXPECT_EQ(bed.read_file("DESCRIPT.ION"), "old.zip Old entry\r\nnew.zip New\r\n");
}

TEST_F(Encodings, OptionAndKeyWriteUtf8AfterTheCutWithoutThemTheBytes) {
  // 45 characters of code page 437: one row of 40 with -m1.
  const std::string row(40, '\x82');
  struct Case {
    const char* ini;
    std::vector<std::string> args;
    std::string expected;
  };
  std::string utf8_row;
  for (int i = 0; i < 40; ++i) utf8_row += "\xC3\xA9";
  const std::string utf8 =
      kMark + "c.zip " + kNbsp + "\r\nb.zip " + kUtf8Line + "\r\na.zip " + utf8_row + "\r\n";
  const Case cases[] = {
      {"", {"-m1", "*.zip"}, "c.zip \xFF\r\nb.zip " + kCp437Line + "\r\na.zip " + row + "\r\n"},
      {"", {"-um1", "*.zip"}, utf8},
      {"encoding=utf8\r\n", {"-m1", "*.zip"}, utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ini) + c.args[0]);
    TestBed b;
    b.write_ini(c.ini);
    b.make_zip("a.zip", {{"FILE_ID.DIZ", std::string(45, '\x82') + "\r\n"}});
    b.make_zip("b.zip", {{"FILE_ID.DIZ", kCp437Diz}});
    b.make_zip("c.zip", {{"C.TXT", "c"}});
    RunResult r = b.run(c.args);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(b.read_file("descript.ion"), c.expected);
  }
}

TEST_F(Encodings, OldEntriesAreCarriedByteForByteWhateverTheEncoding) {
  // A code page 437 file without the mark: with -u the new line is UTF-8,
  // the old ones stay as they were, and no mark is put before them.
  const std::string old = "old.zip Caf\x82\xFF" "alt\r\n";
  bed.write_file("descript.ion", old);
  bed.make_zip("b.zip", {{"FILE_ID.DIZ", kCp437Diz}});
  RunResult r = bed.run({"-u", "*.zip"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(bed.read_file("descript.ion"), old + "b.zip " + kUtf8Line + "\r\n");

  // An empty old file counts as new: it gets the mark.
  TestBed empty;
  empty.write_file("descript.ion", "");
  empty.make_zip("b.zip", {{"FILE_ID.DIZ", kCp437Diz}});
  RunResult e = empty.run({"-u", "*.zip"});
  ASSERT_EQ(e.code, 0) << e.out << e.err;
  EXPECT_EQ(empty.read_file("descript.ion"), kMark + "b.zip " + kUtf8Line + "\r\n");

  // A file of the mark alone, with nothing to carry or describe, receives
  // nothing and goes like any such destination file: no lone mark is left.
  TestBed lone;
  lone.write_file("descript.ion", kMark);
  RunResult l = lone.run({"-u", "*.zip"});
  ASSERT_EQ(l.code, 0) << l.out << l.err;
  EXPECT_FALSE(lone.exists("descript.ion"));
}

}  // namespace
