/*
 * Keeps one static screen of cells and interprets printed bytes into it, so output, windows, save
 * and restore work on the same memory. Printing runs from format_text through window_write to
 * put_byte, which stores a glyph or moves the cursor and scrolls when the bottom row is passed.
 * Window bounds and cursor are absolute and count from 1; callers pass and receive cursor
 * positions relative to the window. A mode switch resets the window and clears it before the
 * terminal is entered or left.
 */
#include "platform/console.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/terminal.h"

namespace qwil {

namespace {

// Cells are indexed from 0 but the bounds and cursor from 1, hence the "- 1" at each access. The
// cursor stays inside the window: put_byte relies on this and does no bounds check of its own.
struct Console {
  Cell cells[kRows][kCols];
  int left = 1, top = 1, right = kCols, bottom = kRows;
  int cx = 1, cy = 1;  // cursor, absolute
  uint8_t attr = 0x07;
  uint8_t normal_attr = 0x07;
  int mode = kStartMode;
  bool beep = false;
};

Console& con() {
  static Console c;
  return c;
}

bool on_screen(int col, int row) { return col >= 1 && col <= kCols && row >= 1 && row <= kRows; }

bool rect_ok(int left, int top, int right, int bottom) {
  return on_screen(left, top) && on_screen(right, bottom) && left <= right && top <= bottom;
}

// Moves the window's rows up by one and blanks the bottom row.
void scroll_up() {
  Console& c = con();
  int width = c.right - c.left + 1;
  // Since row counts from 1, cells[row] is the row below and cells[row - 1] the target. Going
  // downwards reads each row before it is overwritten.
  for (int row = c.top; row < c.bottom; ++row)
    std::memcpy(&c.cells[row - 1][c.left - 1], &c.cells[row][c.left - 1], width * sizeof(Cell));
  for (int col = c.left; col <= c.right; ++col) c.cells[c.bottom - 1][col - 1] = Cell{' ', c.attr};
}

// One row down in the same column, scrolling at the bottom.
void line_down() {
  Console& c = con();
  if (c.cy < c.bottom) {
    ++c.cy;
  } else {
    scroll_up();
  }
}

void put_byte(uint8_t b) {
  Console& c = con();
  switch (b) {
    case '\n':
      line_down();
      return;
    case '\r':
      c.cx = c.left;
      return;
    case 0x07:
      c.beep = true;
      return;
    case 0x08:
      // Backspace stops at the left edge and erases nothing; the next glyph overwrites the cell.
      if (c.cx > c.left) --c.cx;
      return;
    default:
      break;
  }
  c.cells[c.cy - 1][c.cx - 1] = Cell{b, c.attr};
  // Wrapping happens as soon as the last column is filled, so a glyph in the bottom right cell
  // scrolls the window at once.
  if (++c.cx > c.right) {
    c.cx = c.left;
    line_down();
  }
}

// True when the format ends in a "%" that starts no conversion.
bool trailing_percent(const char* format) {
  size_t n = std::strlen(format);
  for (size_t i = 0; i < n; ++i) {
    if (format[i] != '%') continue;
    if (i + 1 == n) return true;
    // Skips the second half of "%%": "50%%" gives false, while "50%" gives true.
    if (format[i + 1] == '%') ++i;
  }
  return false;
}

}  // namespace

void set_window(int left, int top, int right, int bottom) {
  if (!rect_ok(left, top, right, bottom)) return;
  Console& c = con();
  c.left = left;
  c.top = top;
  c.right = right;
  c.bottom = bottom;
  c.cx = left;
  c.cy = top;
}

void set_text_colour(int colour) {
  Console& c = con();
  // Keeps background bits 4-6 and replaces the rest: attribute 0x17 with colour 0x8E becomes 0x9E.
  c.attr = static_cast<uint8_t>((c.attr & 0x70) | (colour & 0x8F));
}

void set_background(int colour) {
  Console& c = con();
  // Keeps foreground and blink: attribute 0x9E with colour 4 becomes 0xCE.
  c.attr = static_cast<uint8_t>((c.attr & 0x8F) | ((colour & 0x07) << 4));
}

void set_attribute(uint8_t attr) { con().attr = attr; }

void clear_window() {
  Console& c = con();
  for (int row = c.top; row <= c.bottom; ++row)
    for (int col = c.left; col <= c.right; ++col) c.cells[row - 1][col - 1] = Cell{' ', c.attr};
  c.cx = c.left;
  c.cy = c.top;
}

void move_cursor(int col, int row) {
  Console& c = con();
  int x = c.left + col - 1, y = c.top + row - 1;
  if (col < 1 || row < 1 || x > c.right || y > c.bottom) return;
  c.cx = x;
  c.cy = y;
}

std::string format_text(const char* format, va_list ap) {
  if (format == nullptr) return {};
  std::string fmt = format;
  bool percent = trailing_percent(format);
  // A lone final "%" is an invalid conversion for vsnprintf, so it is cut off here and put back
  // after formatting.
  if (percent) fmt.pop_back();
  va_list copy;
  // vsnprintf uses up its argument list, so each pass gets its own copy of ap.
  va_copy(copy, ap);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt.c_str(), copy);
  va_end(copy);
  std::string out;
  // n excludes the terminating NUL: 511 characters still fit, 512 need the second pass. An error
  // or empty result leaves out empty.
  if (n > 0 && static_cast<size_t>(n) < sizeof small) {
    out.assign(small, n);
  } else if (n > 0) {
    std::vector<char> big(static_cast<size_t>(n) + 1);
    va_copy(copy, ap);
    std::vsnprintf(big.data(), big.size(), fmt.c_str(), copy);
    va_end(copy);
    out.assign(big.data(), n);
  }
  if (percent) out.push_back('%');
  return out;
}

void window_vprint(const char* format, va_list ap) { window_write(format_text(format, ap)); }

void window_print(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  window_vprint(format, ap);
  va_end(ap);
}

void window_write(std::string_view bytes) {
  for (char ch : bytes) put_byte(static_cast<uint8_t>(ch));
}

void save_rect(int left, int top, int right, int bottom, uint8_t* buf) {
  // buf must hold 2 bytes per cell, 4000 for the whole screen.
  if (!rect_ok(left, top, right, bottom) || buf == nullptr) return;
  Console& c = con();
  for (int row = top; row <= bottom; ++row)
    for (int col = left; col <= right; ++col) {
      *buf++ = c.cells[row - 1][col - 1].ch;
      *buf++ = c.cells[row - 1][col - 1].attr;
    }
}

void restore_rect(int left, int top, int right, int bottom, const uint8_t* buf) {
  if (!rect_ok(left, top, right, bottom) || buf == nullptr) return;
  Console& c = con();
  for (int row = top; row <= bottom; ++row)
    for (int col = left; col <= right; ++col) {
      c.cells[row - 1][col - 1].ch = *buf++;
      c.cells[row - 1][col - 1].attr = *buf++;
    }
}

void get_console_state(ConsoleState& state) {
  Console& c = con();
  state.left = c.left;
  state.top = c.top;
  state.right = c.right;
  state.bottom = c.bottom;
  state.attr = c.attr;
  state.normal_attr = c.normal_attr;
  state.mode = c.mode;
  state.cols = kCols;
  state.rows = kRows;
  state.cur_x = c.cx - c.left + 1;
  state.cur_y = c.cy - c.top + 1;
}

void set_text_mode(int mode) {
  Console& c = con();
  // Asking for the current mode keeps the screen contents, window and attribute.
  if (mode == c.mode) return;
  c.mode = mode;
  // Set before clear_window, which fills with this attribute; the mask drops the blink bit.
  c.attr = static_cast<uint8_t>(c.normal_attr & 0x7F);
  c.left = 1;
  c.top = 1;
  c.right = kCols;
  c.bottom = kRows;
  clear_window();
  if (mode == kDisplayMode) {
    terminal_enter();
    terminal_repaint();
  } else if (mode == kStartMode) {
    terminal_leave();
  }
}

Cell cell_at(int col, int row) {
  if (!on_screen(col, row)) return Cell{};
  return con().cells[row - 1][col - 1];
}

void console_reset() { con() = Console{}; }

bool console_take_beep() {
  // Several beeps between two calls count as one.
  bool b = con().beep;
  con().beep = false;
  return b;
}

}  // namespace qwil
