// Code page 437, the character set of the descriptions inside archives: its
// bytes as the PC screen shows them, and as UTF-8 text for files and
// terminals that expect it.
#pragma once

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

}  // namespace qwil
