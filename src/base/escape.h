// Outside text (names, descriptions, unpacker names) made safe to show.
#pragma once

#include <string>

namespace qwil {

// text with every control byte (0x00-0x1F, 0x7F) written as \xNN, for
// showing outside data on the terminal without letting it steer it.
std::string escape_controls(const std::string& text);

}  // namespace qwil
