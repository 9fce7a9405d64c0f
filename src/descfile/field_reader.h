// Reading a text file field by field through a window of 4095 bytes.
#pragma once

#include <array>
#include <string>

namespace qwil {

constexpr int kWindowBytes = 4095;

struct FieldReader {
  int handle = -1;                       // from open_text
  std::array<char, kWindowBytes + 1> window{};  // file bytes (a NUL is one of them)
  int filled = 0;  // how many bytes of window the last read gave; 0 at start
  int error = 0;  // errno of a failed read (the end seen then is not the file's), else 0
};

// Appends the text from position up to delim (not taken) to dest. Returns the
// delimiter's position; for delim != '\n' the position just after a LF that
// came first (eol = 1, the LF not stored); -1 at the end of the file (what was
// read stays in dest). Refills the window as needed. dest is never let grow
// beyond keep characters: the rest of the field is read past unstored.
int read_field(char delim, FieldReader& reader, int position, std::string& dest, int& eol,
               size_t keep = std::string::npos);

}  // namespace qwil
