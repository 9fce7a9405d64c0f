// The 80 x 25 text console: an in-memory array of (character, attribute)
// cells that is the single truth for windows, printing, save and restore; in
// display mode it is drawn on the terminal (see terminal.h).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace qwil {

constexpr int kCols = 80;
constexpr int kRows = 25;

// The video mode the console starts in: the terminal as the program found it
// (plain lines). Mode 3 is the full-screen 80 x 25 colour display.
constexpr int kStartMode = 2;
constexpr int kDisplayMode = 3;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
};

struct ConsoleState {
  int left = 1, top = 1, right = kCols, bottom = kRows;  // window, from 1
  uint8_t attr = 0x07;         // current attribute
  uint8_t normal_attr = 0x07;  // attribute found at start
  int mode = kStartMode;       // video mode
  int cols = kCols, rows = kRows;
  int cur_x = 1, cur_y = 1;    // cursor in the window, from 1
};

// Sets the window; off-screen or swapped corners change nothing. The cursor
// goes to its top-left cell.
void set_window(int left, int top, int right, int bottom);
// The sixteen text-mode colours; the first eight serve as backgrounds too.
constexpr int kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5;
constexpr int kBrown = 6, kLightGrey = 7, kDarkGrey = 8, kLightBlue = 9, kLightGreen = 10;
constexpr int kLightCyan = 11, kLightRed = 12, kLightMagenta = 13, kYellow = 14, kWhite = 15;

// Foreground 0-15 with blink (bit 7 of colour), background 0-7, or the whole
// attribute.
void set_text_colour(int colour);
void set_background(int colour);
void set_attribute(uint8_t attr);
// Fills the window with blanks in the current attribute; cursor to top-left.
void clear_window();
// Moves the cursor, relative to the window; outside it is ignored.
void move_cursor(int col, int row);
// printf-style output at the cursor with wrap and scroll: "\n" one row down
// in the same column, "\r" first column, 0x07 beep, 0x08 back; other bytes show
// as their CP437 glyph.
void window_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void window_vprint(const char* format, va_list ap);
// The same for bytes that are not a format.
void window_write(std::string_view bytes);
// The text a printf-style format gives; a "%" that ends the format stands for
// itself.
std::string format_text(const char* format, va_list ap);
// Copy cells of an absolute rectangle to/from buf (2 bytes per cell, row by row).
void save_rect(int left, int top, int right, int bottom, uint8_t* buf);
void restore_rect(int left, int top, int right, int bottom, const uint8_t* buf);
void get_console_state(ConsoleState& state);
// Switches to mode (3 = 80 x 25 colour) when it differs: clears the screen,
// window whole screen, attribute the normal one. Entering mode 3 starts drawing
// on the terminal (alternate screen); switching back to the start mode leaves it.
void set_text_mode(int mode);
// The cell at absolute column/row (from 1), for tests and the renderer.
Cell cell_at(int col, int row);
// Puts the console back to its start state (blank cells, whole window), for tests.
void console_reset();
// True once per beep (0x07) printed since the last call; the renderer rings it.
bool console_take_beep();

}  // namespace qwil
