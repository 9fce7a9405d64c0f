// Description conversion: line dropping, colour codes, the 40-column layout
// under every flag, and reading the extracted file.
#include "extract/archive_reader.h"
#include "extract/convert.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/settings.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "platform/files.h"
#include "base/escape.h"

namespace {

using qwil::settings;

const std::string F(1, '\xFF');  // the hard space

// The default character is the hard space; the case with blanks set passes ' ' instead, since its
// padding is made of ordinary blanks.
std::string fills(size_t n, char c = '\xFF') { return std::string(n, c); }

// The tables fill this by position, so {0, 1, 0} turns on filllines alone and {} leaves all three
// off.
struct Flags {
  int blanks = 0, filllines = 0, truncate = 0;
};

// Going back to the defaults first keeps a flag set by one case from leaking into the next, as
// settings is shared by all tests.
void apply(const Flags& f) {
  qwil::set_defaults(settings);
  settings.blanks = f.blanks;
  settings.filllines = f.filllines;
  settings.truncate = f.truncate;
}

struct FlattenCase {
  const char* what;
  Flags flags;
  std::string in;
  std::string out;
};

// Rows are 40 cells wide: "Great tool" takes 10, so filllines adds 30. In the case of the tab over
// the row end, 38 + 3 + 2 cells make 43, and the LF pads with 37 up to 80, the end of the second
// row.
TEST(Flatten, LayoutTable) {
  const std::string line40(40, 'a'), line50(50, 'b');
  const std::vector<FlattenCase> cases = {
      {"two lines, final LF dropped", {}, "Great tool\nVersion 1.0\n",
       "Great" + F + "tool" + F + "Version" + F + "1.0"},
      {"filllines pads the row", {0, 1, 0}, "Great tool\nVersion 1.0\n",
       "Great" + F + "tool" + fills(30) + "Version" + F + "1.0"},
      {"blanks keeps blanks", {1, 1, 0}, "Great tool\nVersion 1.0\n",
       "Great tool" + fills(30, ' ') + "Version 1.0"},
      {"empty line vanishes with filllines", {0, 1, 0}, "a\n\nb", "a" + fills(39) + "b"},
      {"empty line is one cell without", {}, "a\n\nb", "a" + F + F + "b"},
      {"tab three cells, two blanks two", {}, "a\tb  c", "a" + fills(3) + "b" + fills(2) + "c"},
      {"CR and 0x01-0x08 dropped, other controls kept", {},
       "a\r\x01\x02\x08" "b\x0b\x0c\x0e\x1b\x1f\x7f" "c",
       "ab\x0b\x0c\x0e\x1b\x1f\x7f" "c"},
      {"only the last LF is dropped", {}, "abc\n\n", "abc" + F},
      {"truncate cuts a long line at the row end", {0, 1, 1}, line50 + "\nnext",
       line50.substr(0, 40) + "next"},
      {"truncate: a 40-character line takes no fill row", {0, 1, 1}, line40 + "\nnext",
       line40 + "next"},
      {"truncate: short lines padded, empty line takes no row", {0, 1, 1}, "ab\n\ncd\nef",
       "ab" + fills(38) + "cd" + fills(38) + "ef"},
      {"truncate: a dropped first byte skips the first line", {0, 1, 1}, "\x01skipped\nkept",
       "kept"},
      {"truncate: a tab over the row end does not cut", {0, 1, 1},
       std::string(38, 'x') + "\tyz\nn", std::string(38, 'x') + fills(3) + "yz" + fills(37) + "n"},
      {"truncate without filllines", {0, 0, 1}, line50 + "\nnext", line50.substr(0, 40) + "next"},
      {"empty text", {0, 1, 1}, "", ""},
      {"a lone LF", {0, 1, 0}, "\n", ""},
  };
  for (const FlattenCase& c : cases) {
    apply(c.flags);
    std::string text = c.in;
    // The text is converted in place; the tests of the bounds below use the returned result as
    // well.
    qwil::flatten_description(text);
    EXPECT_EQ(text, c.out) << c.what;
  }
}

TEST(Flatten, BoundOf4054AndRowPadding) {
  apply({});
  std::string text(5000, 'a');
  EXPECT_EQ(qwil::flatten_description(text).size(), 4054u);

  // A LF just below the bound pads up to the next row boundary: 4080.
  apply({0, 1, 0});
  // The LF stands at offset 4053, the last one below the bound. The next multiple of 40 is 4080,
  // hence 27 fills, and "bcd" is lost because the output is then past 4054.
  text = std::string(4053, 'a') + "\nbcd";
  qwil::flatten_description(text);
  EXPECT_EQ(text, std::string(4053, 'a') + fills(27));

  // A tab at 4053 still writes its three cells.
  apply({});
  // 4053 + 3 makes 4056: the bound is checked before a character is converted, not within its
  // cells, so the tab is written whole and the "z" is not.
  text = std::string(4053, 'a') + "\tz";
  EXPECT_EQ(qwil::flatten_description(text).size(), 4056u);
}

struct DropCase {
  const char* what;
  std::string in;
  std::string out;
};

// With charactersneeded at 4, a line of exactly four letters or digits stays ("cd12") and one of
// two goes ("ab"). Codes are counted before they are removed: "@X0F" gives X, 0 and F, one short.
// A code is four bytes long whatever they are, so it can swallow a LF and join two lines.
TEST(DropNonInfo, LinesAndColourCodes) {
  qwil::set_defaults(settings);
  settings.charactersneeded = 4;
  const std::vector<DropCase> cases = {
      {"dashes dropped", "------------\nHello\n", "Hello\n"},
      {"asterisks and blanks dropped", "* * * * *\nHello", "Hello"},
      {"code counts, then goes", "@X0FHello\n", "Hello\n"},
      {"a code alone counts 3", "@X0F\nabcd\n", "abcd\n"},
      {"lower-case x starts no code", "@x0Fabcd\n", "@x0Fabcd\n"},
      {"other @ stays", "mail@host\n", "mail@host\n"},
      {"code over the LF takes the LF", "Hello@X\n0World\nnext\n", "HelloWorld\nnext\n"},
      {"code at the very end", "abcde@X", "abcde"},
      {"high bytes never count", "\x82\x82\x82\x82" "ab\nabcd", "abcd"},
      {"line count over the whole line", "ab\ncd12\n", "cd12\n"},
      {"two codes in a row", "@X01@X02Text\n", "Text\n"},
  };
  for (const DropCase& c : cases) {
    std::string text = c.in;
    qwil::drop_noninfo_lines(text);
    EXPECT_EQ(text, c.out) << c.what;
  }

  // With nothing needed no line can fall short, so even the dashes and the empty line stay.
  settings.charactersneeded = 0;
  std::string keep = "--\n\n";
  EXPECT_EQ(qwil::drop_noninfo_lines(keep), "--\n\n");
}

// Reading: the file under the first description-file name, in a scratch
// directory that the test changes into.
class ReadDescription : public ::testing::Test {
 protected:
  // The old directory is noted before the change, because TearDown returns to it.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    qwil::set_defaults(settings);
  }
  // Leaves the scratch directory while it still exists; dir_ goes only when the fixture is
  // destroyed.
  void TearDown() override { std::filesystem::current_path(old_); }
  static void put(const std::string& name, const std::string& bytes) { qwil_test::write_bytes(name, bytes); }
  // The file under the first name opened as the run opens an extracted one,
  // read, and converted or reported missing; its text and what was printed.
  static std::string read(bool& ok, std::string& printed) {
    std::string text;
    // Capturing starts before the open, so anything printed while opening or reading would show up
    // in printed too.
    testing::internal::CaptureStdout();
    const int handle = qwil::open_text_regular(settings.desc_names[0]);
    // ok needs both the open and the read to succeed; a file that opens but cannot be read is
    // reported like a missing one, and its handle is still closed below.
    ok = handle >= 0 && qwil::read_description(handle, text);
    if (handle >= 0) qwil::close_file(handle);
    if (ok)
      qwil::convert_description(text);
    else
      qwil::report_no_description();
    printed = testing::internal::GetCapturedStdout();
    return text;
  }
  qwil_test::TempDir dir_{"qwconv"};  // removed after TearDown
  std::filesystem::path old_;
};

TEST_F(ReadDescription, TextModeAndTheLineModeReport) {
  put("file_id.diz", "Great tool\r\nVersion 1.0\r\n");
  bool ok = false;
  std::string printed;
  std::string text = read(ok, printed);
  const std::string want = "Great" + F + "tool" + F + "Version" + F + "1.0";
  EXPECT_TRUE(ok);
  EXPECT_EQ(text, want);
  // The count is of the converted text: 10 for "Great tool", 1 for the inner LF, 11 for "Version
  // 1.0". The CRs and the final LF are gone.
  EXPECT_EQ(printed, "Converted description: \n\"" + want + "\" (22 chars)\n\n");

  // Quiet silences the report only; the text must come out the same.
  settings.quiet = 1;
  text = read(ok, printed);
  EXPECT_EQ(text, want);
  EXPECT_EQ(printed, "");

  // excludenoninfo drops the rule line and the colour code before the layout.
  put("file_id.diz", "---------\r\n@X0FGreat tool\r\nVersion 1.0\r\n");
  settings.excludenoninfo = 1;
  EXPECT_EQ(read(ok, printed), want);
  settings.excludenoninfo = 0;
  // With the option off the rule line and the colour code are ordinary text, and the LF after the
  // dashes becomes one hard space.
  EXPECT_EQ(read(ok, printed), "---------" + F + "@X0FGreat" + F + "tool" + F + "Version" + F + "1.0");
}

TEST_F(ReadDescription, BoundsOfWhatIsRead) {
  bool ok = false;
  std::string printed;
  // 0x01 bytes take no room after conversion, so the 4094-byte read shows.
  put("file_id.diz", std::string(4090, '\x01') + "abcdefghij");
  // 4090 dropped bytes leave room for four letters within the 4094 read.
  EXPECT_EQ(read(ok, printed), "abcd");
  put("file_id.diz", "abc\x1a" "def");
  EXPECT_EQ(read(ok, printed), "abc");
  // The explicit length is needed, as a string built from the bare literal would end at the NUL
  // and never put "def" in the file.
  put("file_id.diz", std::string("abc\0def", 7));
  EXPECT_EQ(read(ok, printed), "abc");
  put("file_id.diz", "");
  EXPECT_EQ(read(ok, printed), "");
  // An empty file counts as read, with an empty description; it is not reported as missing.
  EXPECT_TRUE(ok);

  // The first 4094 bytes of the file less their CRs, not 4094 bytes stored:
  // 372 lines of 11 bytes and "li" of the next; the built-in reader agrees.
  std::string crlf;
  // Each line is 4 + 1 + 4 + 2 = 11 bytes. 372 of them take 4092, so the last whole line is number
  // 1371 and two bytes are left for "li". The result, 3722 characters, is below the 4054 bound, so
  // the cut seen here comes from reading and not from the layout.
  for (int i = 0; i < 700; ++i) crlf += "line " + std::to_string(1000 + i) + "\r\n";
  put("file_id.diz", crlf);
  const std::string text = read(ok, printed);
  EXPECT_NE(text.find("1371"), std::string::npos) << text;
  EXPECT_EQ(text.find("1372"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 3), F + "li");
  std::string member = qwil::member_text(crlf);
  qwil::flatten_description(member);
  EXPECT_EQ(member, text);
}

TEST_F(ReadDescription, MissingOrUnsafeFileIsNotRead) {
  bool ok = true;
  std::string printed;
  EXPECT_EQ(read(ok, printed), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(printed, "Sorry, I can't find file_id.diz nor any other description file.");

  put("secret", "SECRET");
  // The link's target exists and holds text, so an empty result shows that the link itself was
  // refused.
  std::filesystem::create_symlink("secret", "file_id.diz");
  EXPECT_EQ(read(ok, printed), "");
  EXPECT_FALSE(ok);
  // The name must be free before a directory can take it.
  std::filesystem::remove("file_id.diz");

  std::filesystem::create_directory("file_id.diz");
  EXPECT_EQ(read(ok, printed), "");
  EXPECT_FALSE(ok);

  settings.quiet = 1;
  read(ok, printed);
  EXPECT_EQ(printed, "");
}

TEST_F(ReadDescription, ControlBytesAreShownEscaped) {
  put("file_id.diz", "a\x1b[2Jb");
  bool ok = false;
  std::string printed;
  std::string text = read(ok, printed);
  EXPECT_EQ(text, "a\x1b[2Jb");  // the description itself keeps its bytes
  // The 6 counts the description's own bytes, with the escape byte as one, not the nine characters
  // shown between the quotes.
  EXPECT_EQ(printed, "Converted description: \n\"a\\x1B[2Jb\" (6 chars)\n\n");
  EXPECT_EQ(qwil::escape_controls(std::string("n\0\x7f\n", 4)), "n\\x00\\x7F\\x0A");
}

// Every real description file of the corpus under every flag combination:
// the result stays in bounds and holds no byte the layout removes.
TEST(CorpusConversion, EveryFlagCombinationStaysInShape) {
  const std::filesystem::path corpus = std::filesystem::path(QWIL_TEST_DATA) / "corpus";
  std::vector<std::filesystem::path> files;
  for (const char* sub : {"diz", "sdi"})
    for (const auto& e : std::filesystem::directory_iterator(corpus / sub)) files.push_back(e.path());
  // Without this an empty corpus would pass, as the loop below would check nothing.
  ASSERT_FALSE(files.empty());
  for (const auto& path : files) {
    std::string bytes = qwil_test::read_bytes(path);
    // What text-mode reading gives: CRs dropped, up to a Ctrl-Z, 4094 bytes.
    std::string read;
    for (char c : bytes) {
      if (c == '\x1a') break;
      if (c != '\r') read += c;
    }
    // Without a NUL, find gives npos and substr keeps the whole text.
    read = read.substr(0, read.find('\0')).substr(0, qwil::kDescReadMax);
    // Each bit of mask is one flag: 6, binary 0110, sets filllines and truncate and leaves blanks
    // and excludenoninfo off.
    for (int mask = 0; mask < 16; ++mask) {
      qwil::set_defaults(settings);
      settings.blanks = mask & 1;
      settings.filllines = (mask >> 1) & 1;
      settings.truncate = (mask >> 2) & 1;
      settings.excludenoninfo = (mask >> 3) & 1;
      std::string text = read;
      // Dropping comes before the layout because it works line by line, and flattening removes the
      // LFs that part the lines.
      if (settings.excludenoninfo) qwil::drop_noninfo_lines(text);
      qwil::flatten_description(text);
      // 4080 is 102 rows of 40, the furthest a LF just below the 4054 bound can pad.
      ASSERT_LE(text.size(), 4080u) << path;
      for (unsigned char c : text)
        ASSERT_TRUE(c != '\n' && c != '\r' && c != '\t' && !(c >= 1 && c <= 8)) << path << " " << mask;
    }
  }
}

TEST(CorpusConversion, ARealSingleLineFile) {
  const std::string path = std::string(QWIL_TEST_DATA) + "/corpus/diz/016.diz";
  const std::string src = qwil_test::read_bytes(path);
  // The expected texts below rest on this very file, so a changed one stops the test here.
  ASSERT_EQ(src.size(), 62u);
  std::string expect = src;
  for (char& c : expect)
    if (c == ' ') c = '\xFF';

  apply({});
  std::string text = src;
  EXPECT_EQ(qwil::flatten_description(text), expect);
  apply({0, 1, 1});
  text = src;
  // The single line is longer than a row, so truncate keeps its first 40 of 62 characters, and a
  // full row needs no fill.
  EXPECT_EQ(qwil::flatten_description(text), expect.substr(0, 40));
}

}  // namespace
