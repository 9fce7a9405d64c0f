// The CP437 tables: glyphs, text both ways, and other character sets.
#include "platform/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace qwil {
namespace {

// Checks the CP437 conversions against the system's iconv, against fixed samples and by converting
// there and back. Two views of the low bytes are kept apart: as glyphs they become visible
// symbols, while in running text control bytes pass through unchanged. The helper here converts a
// single byte with iconv and gives "?" when the system has no CP437 table.
std::string iconv_cp437(uint8_t b) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
  char in[1] = {static_cast<char>(b)};
  char out[8] = {};
  char* ip = in;
  char* op = out;
  size_t il = 1, ol = sizeof out;
  // iconv moves op past what it wrote, so op - out is the length of the UTF-8 sequence, which is
  // at most four bytes.
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  return std::string(out, op - out);
}

TEST(Cp437, UpperHalfAgreesWithTheSystemTable) {
  iconv_t probe = iconv_open("UTF-8", "CP437");
  // Without a system table the helper would answer "?" for each byte and the whole comparison
  // would fail for no fault of ours.
  if (probe == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP();
  iconv_close(probe);
  // Only the upper half is compared, because iconv turns bytes below 0x20 into control codes where
  // cp437_utf8 gives glyphs.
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
  for (int b = 0; b < 0x20; ++b) {
    std::string s = cp437_utf8(b);
    // The cast matters where char is signed: the lead byte 0xE2 of a glyph would otherwise be
    // negative and fail.
    for (char ch : s) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << b;
  }
}

TEST(Cp437, TextToUtf8KeepsAsciiAndControlsAndConvertsTheUpperHalf) {
  EXPECT_EQ(cp437_text_to_utf8("Caf\x82 \x01\t\x1b"), "Caf\u00e9 \x01\t\x1b");
  // The literal is split because "\xFFb" would read b as one more hex digit.
  EXPECT_EQ(cp437_text_to_utf8("a\xFF" "b"), "a\u00A0b");
  EXPECT_EQ(cp437_text_to_utf8("\xC9\xCD\xBB"), "\u2554\u2550\u2557");
  EXPECT_EQ(cp437_text_to_utf8(""), "");
}

TEST(Cp437, EveryByteComesBackFromItsCharacter) {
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
    // A "?" stands for a character that was lost, so only rows without one can be turned back.
    if (std::string(c.cp437).find('?') == std::string::npos) {
      EXPECT_EQ(name_to_utf8(c.cp437), c.utf8);
    }
  }
  // Bytes that form no UTF-8 (a lone upper byte, a cut sequence, an overlong
  // form, a surrogate) are taken as CP437 both ways.
  for (const char* raw : {"a\x82", "\xC3", "\xE2\x95", "\xC0\xAF", "\xED\xA0\x80"}) {
    // 0xC0 0xAF is the overlong form of "/", which a lax decoder would accept as a path separator.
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
    ASSERT_FALSE(ascii[b].empty());
    // Bytes from 0x80 up fail this test whether char is signed or not.
    for (char ch : ascii[b]) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << b;
    for (char ch : latin1[b]) EXPECT_FALSE(static_cast<uint8_t>(ch) < 0x20 || ch == 0x7F) << b;
  }
  for (const char* set : {"UTF-8", "utf8", "Utf_8"}) EXPECT_TRUE(is_utf8_charset(set)) << set;
  for (const char* set : {"ISO-8859-1", "UTF-16", "UTF8X", ""}) EXPECT_FALSE(is_utf8_charset(set)) << set;
}

}  // namespace
}  // namespace qwil
