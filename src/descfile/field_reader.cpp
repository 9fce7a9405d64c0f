// Field-by-field reading through the caller's window: the window is refilled
// from the file whenever its text (which ends at the first NUL) is used up.
#include "descfile/field_reader.h"

#include <algorithm>
#include <cerrno>

#include "platform/files.h"

namespace qwil {

int read_field(char delim, FieldReader& reader, int position, std::string& dest, int& eol,
               size_t keep) {
  char* window = reader.window.data();
  window[kWindowBytes] = '\0';  // the text always ends inside the window
  size_t pos = (position < 0 || position > kWindowBytes) ? kWindowBytes : static_cast<size_t>(position);
  eol = 0;
  bool found = false;
  for (;;) {
    // Take the run of plain characters at once, then look at what stopped it.
    size_t end = pos;
    while (window[end] != '\0' && window[end] != delim && window[end] != '\n') ++end;
    if (dest.size() < keep) dest.append(window + pos, std::min(end - pos, keep - dest.size()));
    pos = end;
    if (window[pos] != '\0' && window[pos] != delim) {
      eol = 1;  // a LF before the delimiter: taken, not stored
      ++pos;
    }
    if (window[pos] == '\0') {
      const long got = read_file(reader.handle, window, kWindowBytes);
      if (got < 0) reader.error = errno != 0 ? errno : EIO;
      const size_t count = got > 0 ? static_cast<size_t>(got) : 0;
      window[count] = '\0';
      pos = 0;
      if (count == 0) break;
    } else {
      found = !eol;
    }
    if (found || eol) break;
  }
  return (found || eol) ? static_cast<int>(pos) : -1;
}

}  // namespace qwil
