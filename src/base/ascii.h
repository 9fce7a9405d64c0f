// ASCII case folding for names and keys: only A-Z and a-z change, whatever
// the locale, because names on disk and in descript.ion are raw bytes.
#pragma once

#include <string>
#include <string_view>

namespace qwil {

// c with A-Z lowered; other bytes unchanged.
inline char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// c with a-z raised; other bytes unchanged.
inline char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True for the digits 0-9 only.
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// text with A-Z lowered / a-z raised.
inline std::string lower_ascii(std::string text) {
  for (char& c : text) c = lower_ascii(c);
  return text;
}
inline std::string upper_ascii(std::string text) {
  for (char& c : text) c = upper_ascii(c);
  return text;
}

// True when a and b differ at most in the case of A-Z.
inline bool equal_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

}  // namespace qwil
