/*
 * Replaces the control bytes of outside text by visible characters, leaving bytes from 0x80 up as
 * they are.
 */
#include "base/escape.h"

namespace qwil {

std::string escape_controls(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_control_byte(c)) {
      out += "\\x";
      // High half first: 0x1B becomes \x1B, four characters for one byte.
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string printable(std::string_view text) {
  std::string out;
  for (char ch : text) out.push_back(is_control_byte(static_cast<unsigned char>(ch)) ? '?' : ch);
  return out;
}

}  // namespace qwil
