// Outside text (names, descriptions, unpacker names) made safe to show.
#pragma once

#include <string>
#include <string_view>

namespace qwil {

// True for the bytes that steer a terminal: 0x00-0x1F and 0x7F.
inline bool is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// text with every control byte (0x00-0x1F, 0x7F) written as \xNN, for
// showing outside data on the terminal without letting it steer it.
std::string escape_controls(const std::string& text);

// The text with every control byte as '?', so nothing in a name or message
// can move the cursor, ring or start an escape sequence (one screen cell a
// byte, where escape_controls would take four).
std::string printable(std::string_view text);

}  // namespace qwil
