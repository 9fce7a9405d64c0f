// Drawing the console's cells as ANSI/VT sequences: colours, positions and
// each CP437 byte as a glyph of the terminal's character set.
#include "platform/terminal.h"

#include <array>
#include <cstring>

#include "platform/console.h"
#include "platform/cp437.h"

namespace qwil {

namespace {

// PC colour (0-7) to ANSI colour number.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The UTF-8 glyph of every CP437 byte.
const std::array<std::string, 256>& utf8_glyphs() {
  static const std::array<std::string, 256> glyphs = cp437_glyphs_in("UTF-8");
  return glyphs;
}

// Appends the sequence that moves the cursor to row, col (from 1).
void append_position(std::string& out, int row, int col) {
  out += "\x1b[";
  out += std::to_string(row);
  out.push_back(';');
  out += std::to_string(col);
  out.push_back('H');
}

}  // namespace

std::string sgr_for(uint8_t attr) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  std::string s = "\x1b[0;" + std::to_string((fg < 8 ? 30 : 90) + kPcToAnsi[fg & 7]) + ";" +
                  std::to_string(40 + kPcToAnsi[bg]);
  if (attr & 0x80) s += ";5";
  s += "m";
  return s;
}

std::string render_changes(uint8_t* shown, bool full, int cols, int rows) {
  return render_changes(shown, full, cols, rows, utf8_glyphs());
}

std::string render_changes(uint8_t* shown, bool full, int cols, int rows,
                           const std::array<std::string, 256>& glyphs) {
  std::string out;
  int last_attr = -1;
  if (cols > kCols) cols = kCols;
  if (rows > kRows) rows = kRows;
  // The cells in one copy, so that unchanged rows are passed over whole.
  uint8_t now[kCols * kRows * 2];
  save_rect(1, 1, kCols, kRows, now);
  for (int row = 1; row <= rows; ++row) {
    const size_t row_at = static_cast<size_t>(row - 1) * kCols * 2;
    if (!full && cols > 0 && std::memcmp(shown + row_at, now + row_at, static_cast<size_t>(cols) * 2) == 0)
      continue;
    int next_col = -1;
    for (int col = 1; col <= cols; ++col) {
      const uint8_t* c = now + row_at + static_cast<size_t>(col - 1) * 2;
      uint8_t* s = shown + row_at + static_cast<size_t>(col - 1) * 2;
      if (!full && s[0] == c[0] && s[1] == c[1]) continue;
      if (next_col != col) append_position(out, row, col);
      if (c[1] != last_attr) {
        out += sgr_for(c[1]);
        last_attr = c[1];
      }
      out += glyphs[c[0]];
      s[0] = c[0];
      s[1] = c[1];
      next_col = col + 1;
    }
  }
  return out;
}

}  // namespace qwil
