// Drawing on a terminal (glyphs, colours, changed cells only) and the key
// decoder fed through a pipe.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/terminal.h"

namespace qwil {
namespace {

// Converts one CP437 byte with the system's iconv as an independent reference. iconv moves op past
// what it wrote, so op - out is the length of the result.
std::string iconv_cp437(uint8_t b) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
  char in[1] = {static_cast<char>(b)};
  char out[8] = {};
  char* ip = in;
  char* op = out;
  size_t il = 1, ol = sizeof out;
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  return std::string(out, op - out);
}

TEST(Cp437, UpperHalfAgreesWithTheSystemTable) {
  iconv_t probe = iconv_open("UTF-8", "CP437");
  // Without this check a system whose iconv lacks CP437 would fail on every byte, since the helper
  // then answers "?".
  if (probe == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP();
  iconv_close(probe);
  // b is an int because a uint8_t would wrap from 0xFF to 0 and the loop would never end.
  for (int b = 0x80; b <= 0xFF; ++b) EXPECT_EQ(cp437_utf8(b), iconv_cp437(b)) << std::hex << b;
}

TEST(Cp437, ControlRangeShowsPcGlyphs) {
  EXPECT_EQ(cp437_utf8(0x00), " ");
  EXPECT_EQ(cp437_utf8(0x01), "\u263A");
  EXPECT_EQ(cp437_utf8(0x07), "\u2022");
  EXPECT_EQ(cp437_utf8(0x1B), "\u2190");
  EXPECT_EQ(cp437_utf8(0x1F), "\u25BC");
  EXPECT_EQ(cp437_utf8(0x7F), "\u2302");
  EXPECT_EQ(cp437_utf8('A'), "A");
  // No glyph may contain a raw control byte, which a terminal would obey instead of show. The cast
  // matters because UTF-8 bytes above 0x7F are negative where char is signed.
  for (int b = 0; b < 0x20; ++b) {
    std::string s = cp437_utf8(b);
    for (char ch : s) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << b;
  }
}

TEST(Cp437, TextToUtf8KeepsAsciiAndControlsAndConvertsTheUpperHalf) {
  // Running text keeps its control bytes: 0x01 stays 0x01 here, while cp437_utf8 turns it into a
  // face for the screen.
  EXPECT_EQ(cp437_text_to_utf8("Caf\x82 \x01\t\x1b"), "Caf\u00e9 \x01\t\x1b");
  // The literal is split because "\xFFb" would be read as one hex escape.
  EXPECT_EQ(cp437_text_to_utf8("a\xFF" "b"), "a\u00A0b");
  EXPECT_EQ(cp437_text_to_utf8("\xC9\xCD\xBB"), "\u2554\u2550\u2557");
  EXPECT_EQ(cp437_text_to_utf8(""), "");
}

TEST(Cp437, EveryByteComesBackFromItsCharacter) {
  // The loop starts at 0x20 because the glyphs of the control range have no way back, as the
  // checks after it show.
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;
    EXPECT_EQ(cp437_byte(cp437_glyph(static_cast<uint8_t>(b))), b) << std::hex << b;
  }
  EXPECT_EQ(cp437_byte(U'\u20AC'), -1);   // the euro sign is not in it
  EXPECT_EQ(cp437_byte(U'\u263A'), -1);   // nor are the glyphs of the control range as text
  EXPECT_EQ(cp437_byte(U'\U0001F600'), -1);
}

TEST(Cp437, Utf8NamesThroughCp437AndBack) {
  struct Case {
    const char* utf8;
    const char* cp437;
  } cases[] = {
      {"caf\xC3\xA9.zip", "caf\x82.zip"},
      {"\xE2\x95\x94\xC3\x9F\xC2\xA0", "\xC9\xE1\xFF"},
      {"\xE6\x97\xA5 \xF0\x9F\x98\x80", "? ?"},  // characters CP437 lacks
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_to_cp437(c.utf8), c.cp437) << c.utf8;
    // A '?' stands for a character that was lost, so only results without one can be turned back
    // into the same name.
    if (std::string(c.cp437).find('?') == std::string::npos) {
      EXPECT_EQ(name_to_utf8(c.cp437), c.utf8);
    }
  }
  // Bytes that form no UTF-8 (a lone upper byte, a cut sequence, an overlong
  // form, a surrogate) are taken as CP437 both ways.
  for (const char* raw : {"a\x82", "\xC3", "\xE2\x95", "\xC0\xAF", "\xED\xA0\x80"}) {
    // For example "\xE2\x95" is the start of the three-byte box corner used above. Cut short it is
    // no UTF-8, so both bytes pass unchanged as CP437.
    EXPECT_EQ(utf8_to_cp437(raw), raw);
    EXPECT_EQ(name_to_utf8(raw), cp437_text_to_utf8(raw));
  }
}

TEST(Cp437, GlyphsInOtherCharacterSets) {
  const auto utf8 = cp437_glyphs_in("UTF-8");
  EXPECT_EQ(utf8[0xC9], "\u2554");
  EXPECT_EQ(utf8[0x01], "\u263A");
  // Latin-1 has the letters, not the box lines; plain ASCII has neither.
  const auto latin1 = cp437_glyphs_in("ISO-8859-1");
  const auto ascii = cp437_glyphs_in("ANSI_X3.4-1968");
  // A character set the system does not know falls back to the same output as plain ASCII.
  const auto unknown = cp437_glyphs_in("NO-SUCH-SET");
  struct Case {
    uint8_t b;
    const char* latin1;
    const char* ascii;
  } cases[] = {{'A', "A", "A"},       {0x82, "\xE9", "?"}, {0xE1, "\xDF", "?"}, {0xFF, "\xA0", " "},
               {0xC9, "+", "+"},      {0xCD, "=", "="},    {0xC4, "-", "-"},    {0xBA, "|", "|"},
               {0xB3, "|", "|"},      {0xB0, ".", "."},    {0xB1, "#", "#"},    {0x01, "?", "?"},
               {0x14, "\xB6", "?"},    {0x00, " ", " "}};
  for (const Case& c : cases) {
    EXPECT_EQ(latin1[c.b], c.latin1) << std::hex << int(c.b);
    EXPECT_EQ(ascii[c.b], c.ascii) << std::hex << int(c.b);
    EXPECT_EQ(unknown[c.b], c.ascii) << std::hex << int(c.b);
  }
  for (int b = 0; b < 256; ++b) {
    // An empty entry would pass the inner loops unnoticed and would shift the rest of a row by one
    // cell on screen.
    ASSERT_FALSE(ascii[b].empty());
    for (char ch : ascii[b]) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << b;
    for (char ch : latin1[b]) EXPECT_FALSE(static_cast<uint8_t>(ch) < 0x20 || ch == 0x7F) << b;
  }
  EXPECT_TRUE(is_utf8_charset("utf8"));
  EXPECT_FALSE(is_utf8_charset("ISO-8859-1"));
}

// PC colours keep blue in bit 0 and red in bit 2, ANSI the other way round, so background 4 in
// 0x4F becomes 41 and background 1 in 0x1F becomes 44. Bright foregrounds use the 90s: 0x0D is 8 +
// 5, giving 95. Bit 7 is blink, so 0x8A ends in ";5".
TEST(Colours, PcAttributesMapToAnsi) {
  struct Case {
    uint8_t attr;
    const char* sgr;
  } cases[] = {{0x07, "\x1b[0;37;40m"}, {0x0D, "\x1b[0;95;40m"}, {0x1F, "\x1b[0;97;44m"},
               {0x4F, "\x1b[0;97;41m"}, {0x5E, "\x1b[0;93;45m"}, {0x06, "\x1b[0;33;40m"},
               {0x31, "\x1b[0;34;46m"}, {0x09, "\x1b[0;94;40m"}, {0x8A, "\x1b[0;92;40;5m"}};
  for (const Case& c : cases) EXPECT_EQ(sgr_for(c.attr), c.sgr) << int(c.attr);
}

TEST(Render, OnlyChangedCellsAndClippedToTheTerminal) {
  console_reset();
  // Two bytes per cell, character and attribute, recording what the terminal already shows.
  // render_changes updates it, which is why the same call made twice returns nothing the second
  // time.
  std::vector<uint8_t> shown(kCols * kRows * 2);
  std::string full = render_changes(shown.data(), true, 80, 25);
  // rfind with position 0 tests for a prefix: a full redraw begins with the first cell.
  EXPECT_EQ(full.rfind("\x1b[1;1H\x1b[0;37;40m", 0), 0u);
  EXPECT_NE(full.find("\x1b[25;1H"), std::string::npos);
  EXPECT_EQ(render_changes(shown.data(), false, 80, 25), "");

  set_window(1, 1, 80, 25);
  move_cursor(10, 3);
  set_attribute(0x1F);
  window_write("\xC9\xCD");
  // Neighbouring cells of one colour share a single cursor move and a single colour sequence.
  EXPECT_EQ(render_changes(shown.data(), false, 80, 25), "\x1b[3;10H\x1b[0;97;44m\u2554\u2550");
  EXPECT_EQ(render_changes(shown.data(), false, 80, 25), "");

  move_cursor(70, 22);
  window_write("x");
  move_cursor(5, 22);
  window_write("y");
  EXPECT_EQ(render_changes(shown.data(), false, 60, 20), "");  // both outside 60 x 20
  // A forced redraw at 60 x 20 must address neither row 21 nor column 61, yet still reach row 20.
  std::string small = render_changes(shown.data(), true, 60, 20);
  EXPECT_EQ(small.find("\x1b[21;"), std::string::npos);
  EXPECT_EQ(small.find(";61H"), std::string::npos);
  EXPECT_NE(small.find("\x1b[20;1H"), std::string::npos);

  // In another character set each cell goes out as that set's bytes.
  const auto ascii = cp437_glyphs_in("ANSI_X3.4-1968");
  // This full redraw brings shown level with the console, so the next call returns only the two
  // new cells.
  render_changes(shown.data(), true, 80, 25);
  move_cursor(1, 1);
  set_attribute(0x07);
  window_write("\xC9\x82");
  EXPECT_EQ(render_changes(shown.data(), false, 80, 25, ascii), "\x1b[1;1H\x1b[0;37;40m+?");
  console_reset();
}

// Feeds the key decoder from a pipe in place of the keyboard. A test writes its bytes with send,
// may close the writing end with end_input, and then reads the decoded keys.
class Keys : public ::testing::Test {
 protected:
  int fds[2] = {-1, -1};
  void SetUp() override {
    ASSERT_EQ(pipe(fds), 0);
    set_key_fd(fds[0]);
  }
  void TearDown() override {
    // The decoder goes back to standard input before the pipe closes, so it is not left holding a
    // closed descriptor.
    set_key_fd(STDIN_FILENO);
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  void send(const std::string& bytes) { ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
  void end_input() {
    close(fds[1]);
    // The -1 tells TearDown that the writing end is already closed.
    fds[1] = -1;
  }
  // Counts calls of read_key, not key presses: an extended key takes two, 0 and its scan code.
  std::vector<int> keys(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(read_key());
    return v;
  }
};

TEST_F(Keys, SequencesBecomeExtendedKeys) {
  // The modifier in "\x1b[5;5~" is ignored, so it gives the same PgUp code 0x49 as "\x1b[5~".
  // Delete (0x7F) arrives as Backspace, 0x08, and the final 0x1B comes from the end of input.
  send("\x1b[6~\x1b[5~x\x1bOA\x1b[5;5~\x1b[B\x1b[3~\x1bOP\x1b[17~\r\x7f");
  end_input();
  EXPECT_EQ(keys(20), (std::vector<int>{0, 0x51, 0, 0x49, 'x', 0, 0x48, 0, 0x49, 0, 0x50, 0, 0x53, 0,
                                        0x3B, 0, 0x40, 0x0D, 0x08, 0x1B}));
}

TEST_F(Keys, UnknownSequencesAreSwallowedAndEscBeforeOtherBytesIsEsc) {
  // The unknown sequence vanishes up to its final 'z', so 'y' is the first key. In "\x1b\x1b[6~"
  // the first Esc stands alone and the second opens PgDn.
  send("\x1b[99;1zy\x1bq\x1b\x1b[6~");
  end_input();
  EXPECT_EQ(keys(6), (std::vector<int>{'y', 0x1B, 'q', 0x1B, 0, 0x51}));
}

TEST_F(Keys, EndOfInputIsEscAtOnceAndStaysSo) {
  send("a");
  end_input();
  EXPECT_EQ(keys(4), (std::vector<int>{'a', 0x1B, 0x1B, 0x1B}));
}

TEST_F(Keys, LoneEscIsToldFromASequenceByTime) {
  send("\x1b");  // the writer stays open: only the short wait tells Esc apart
  EXPECT_EQ(read_key(), 0x1B);
  // A whole sequence must still decode after an Esc that was settled by the wait.
  send("\x1b[6~");
  EXPECT_EQ(keys(2), (std::vector<int>{0, 0x51}));
  send("\x1b[");  // a sequence broken off counts as Esc
  EXPECT_EQ(read_key(), 0x1B);
}

TEST_F(Keys, NulByteAndScanCodeFromAPipe) {
  // The length is given because the string starts with a NUL, at which a plain literal would end.
  send(std::string("\0\x51z", 3));
  end_input();
  EXPECT_EQ(keys(3), (std::vector<int>{0, 0x51, 'z'}));
}

}  // namespace
}  // namespace qwil
