// Field-by-field reading through the caller's window: the window is refilled
// from the file whenever the bytes it holds are used up. Every byte is text,
// a NUL among them: only the count of bytes read ends the window.
#include "descfile/field_reader.h"

#include <algorithm>
#include <cerrno>

#include "platform/files.h"

namespace qwil {

int read_field(char delim, FieldReader& reader, int position, std::string& dest, int& eol,
               size_t keep) {
  char* window = reader.window.data();
  const size_t filled = reader.filled > kWindowBytes ? kWindowBytes : static_cast<size_t>(reader.filled);
  window[filled] = '\0';
  size_t pos = (position < 0 || static_cast<size_t>(position) > filled) ? filled : static_cast<size_t>(position);
  size_t have = filled;
  eol = 0;
  bool found = false;
  for (;;) {
    // Take the run of plain characters at once, then look at what stopped it.
    size_t end = pos;
    while (end < have && window[end] != delim && window[end] != '\n') ++end;
    if (dest.size() < keep) dest.append(window + pos, std::min(end - pos, keep - dest.size()));
    pos = end;
    if (pos < have && window[pos] != delim) {
      eol = 1;  // a LF before the delimiter: taken, not stored
      ++pos;
    }
    if (pos >= have) {
      const long got = read_file(reader.handle, window, kWindowBytes);
      if (got < 0) reader.error = errno != 0 ? errno : EIO;
      have = got > 0 ? static_cast<size_t>(got) : 0;
      window[have] = '\0';
      reader.filled = static_cast<int>(have);
      pos = 0;
      if (have == 0) break;
    } else {
      found = !eol;
    }
    if (found || eol) break;
  }
  return (found || eol) ? static_cast<int>(pos) : -1;
}

}  // namespace qwil
