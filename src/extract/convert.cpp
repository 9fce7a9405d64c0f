// Description conversion: reading the extracted file, dropping lines without
// information, and laying the text out in 40-column rows.
#include "extract/convert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/escape.h"
#include "base/report.h"
#include "base/settings.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "screen/main_screen.h"

namespace qwil {

namespace {

bool is_alnum_ascii(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Letters and digits of text[from, to).
int count_info(const std::string& text, size_t from, size_t to) {
  int count = 0;
  for (size_t i = from; i < to; ++i)
    if (is_alnum_ascii(static_cast<unsigned char>(text[i]))) ++count;
  return count;
}

// True when line mode's text goes to a terminal that reads UTF-8: there CP437
// shows converted; a pipe or a file gets the bytes exactly.
bool utf8_terminal() {
  const OutputKind& out = output_kind();
  return out.terminal && is_utf8_charset(out.charset);
}

}  // namespace

std::string shown_description(const std::string& text) {
  std::string shown = escape_controls(text);
  return utf8_terminal() ? cp437_text_to_utf8(shown) : shown;
}

std::string shown_name(const std::string& name) {
  std::string shown = escape_controls(name);
  return utf8_terminal() ? name_to_utf8(shown) : shown;
}

void report_no_description() {
  const std::string text =
      "Sorry, I can't find " + escape_controls(settings.desc_names[0]) + " nor any other description file.";
  // The line has no line end, as it always had.
  report(ReportTo::Output, BoxEnd::Plain, text, text);
}

bool read_description(int handle, std::string& text) {
  char buf[kDescReadMax];
  const long got = read_file_bytes(handle, buf, sizeof buf);
  if (got < 0) return false;
  // A NUL byte ends the text as it would end the stored string.
  text.assign(buf, strnlen(buf, static_cast<size_t>(got)));
  return true;
}

void convert_description(std::string& text) {
  if (settings.excludenoninfo) drop_noninfo_lines(text);
  flatten_description(text);
  if (settings.display) {
    show_description(text);
  } else if (!settings.quiet) {
    // The description itself is outside data: its control bytes are shown
    // escaped so that it cannot steer the terminal; the count is of the text.
    std::string shown = shown_description(text);
    std::printf("Converted description: \n\"%s\" (%d chars)\n\n", shown.c_str(),
                static_cast<int>(text.size()));
  }
}

std::string& drop_noninfo_lines(std::string& text) {
  const size_t n = text.size();
  std::string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    size_t lf = text.find('\n', i);
    size_t line_end = lf == std::string::npos ? n : lf + 1;
    if (count_info(text, i, line_end) < settings.charactersneeded) {
      i = line_end;
      continue;
    }
    // Keep the line without its colour codes; a code reaching over the LF
    // takes the LF and what follows it up to its fourth character.
    size_t j = i;
    while (j < line_end) {
      if (text[j] == '@' && j + 1 < n && text[j + 1] == 'X') {
        j += 4;
        continue;
      }
      out += text[j++];
    }
    i = j < n ? j : n;
  }
  text = std::move(out);
  return text;
}

std::string& flatten_description(std::string& text) {
  const size_t len = strnlen(text.c_str(), text.size());
  const char* src = text.data();
  const char fill = settings.blanks ? ' ' : '\xFF';
  const bool truncate = settings.truncate, filllines = settings.filllines;
  // Nothing starts at or after kFlattenStop, and no character adds more
  // than a row: the text never grows past this.
  char out[kFlattenStop + kRowWidth];
  size_t n = 0;
  bool copying = true;
  for (size_t i = 0; i < len && n < kFlattenStop; ++i) {
    if (!truncate) {
      // A run of characters taken as they are, copied at once.
      size_t end = i;
      const size_t stop = std::min(len, i + (kFlattenStop - n));
      while (end < stop && static_cast<unsigned char>(src[end]) > ' ') ++end;
      if (end > i) {
        std::memcpy(out + n, src + i, end - i);
        n += end - i;
        i = end - 1;
        continue;
      }
    }
    const unsigned char ch = static_cast<unsigned char>(src[i]);
    if (!truncate || copying) {
      if (ch == '\n' && i + 1 != len) {
        if (filllines) {
          const size_t pad = (kRowWidth - n % kRowWidth) % kRowWidth;
          std::memset(out + n, fill, pad);
          n += pad;
        } else {
          out[n++] = fill;
        }
      } else if (ch == ' ') {
        out[n++] = fill;
      } else if (ch == '\t') {
        out[n++] = fill;
        out[n++] = fill;
        out[n++] = fill;
      } else if (ch == '\r' || (ch >= 0x01 && ch <= 0x08) || ch == '\n') {
        // dropped
      } else {
        out[n++] = static_cast<char>(ch);
      }
    }
    if (n % kRowWidth == 0) copying = ch == '\n';
  }
  text.assign(out, n);
  return text;
}

}  // namespace qwil
