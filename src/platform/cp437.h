// Code page 437, the character set of the descriptions inside archives: its
// bytes as the PC screen shows them, and as UTF-8 text for files and
// terminals that expect it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qwil {

// The Unicode character the PC screen shows for byte b, the control range
// (0x00-0x1F, 0x7F) as its PC glyph.
char32_t cp437_glyph(uint8_t b);
// Appends the UTF-8 form of c (any code point below 0x110000).
void append_utf8(std::string& out, char32_t c);
// Appends the UTF-8 text of the glyph of byte b, as the screen shows it.
void append_cp437(std::string& out, uint8_t b);
// The UTF-8 text of the glyph of byte b.
std::string cp437_utf8(uint8_t b);
// CP437 text as UTF-8 text: bytes below 0x80 stay as they are (control bytes
// too), the upper half becomes its character (0xFF, the hard space, U+00A0).
std::string cp437_text_to_utf8(std::string_view text);

// The CP437 byte that shows Unicode character c (ASCII as it is, the upper
// half by its character), or -1 when code page 437 has none.
int cp437_byte(char32_t c);
// The length of the well-formed UTF-8 sequence at the start of text and its
// character in c, or 0 when it starts with no such sequence.
size_t utf8_sequence(std::string_view text, char32_t& c);
// A file name, stored as UTF-8, in CP437 for the PC screen: each character
// CP437 has as its byte, "?" for any other; bytes that form no UTF-8 are
// taken to be CP437 already and kept.
std::string utf8_to_cp437(std::string_view name);
// A file name as UTF-8 text: its UTF-8 as it is, bytes that form no UTF-8
// read as CP437 (the name an old program made).
std::string name_to_utf8(std::string_view name);

// The bytes that show each CP437 byte's glyph on a terminal whose character
// set is charset (as the locale names it): UTF-8 as cp437_utf8 gives it; in
// another set through iconv where the set has the character, else a plain
// ASCII stand-in ("+", "-", "=", "|" for the box lines, "#" and "." for the
// blocks and shades, a blank for the hard space, "?" for the rest).
std::array<std::string, 256> cp437_glyphs_in(const std::string& charset);
// True for the names the C library gives the UTF-8 character set.
bool is_utf8_charset(std::string_view charset);

}  // namespace qwil
