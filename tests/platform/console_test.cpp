// The in-memory console: windows, colours, printing with wrap and scroll,
// rectangles, state and modes.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "platform/console.h"
#include "support/screen_cells.h"

namespace qwil {
namespace {

using qwil_test::row_text;

// Drives the console, whose state lives for the whole process, through free functions and reads it
// back with cell_at, row_text and get_console_state. SetUp resets it before each test, since
// windows, colours, text and mode would otherwise carry over from the test before. Window bounds
// are screen positions counted from 1, while the cursor counts from the window's own corner.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { console_reset(); }
};

// Calls window_vprint, so a format the compiler would query is allowed here.
void vprint(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  window_vprint(format, ap);
  va_end(ap);
}

TEST_F(ConsoleTest, WindowsOffScreenOrSwappedChangeNothing) {
  set_window(10, 5, 20, 8);
  move_cursor(3, 2);
  struct Case {
    int l, t, r, b;
  } refused[] = {{0, 1, 10, 10}, {1, 0, 10, 10}, {1, 1, 81, 25}, {1, 1, 80, 26},
                 {11, 1, 10, 5}, {1, 6, 5, 5},   {-3, -3, -1, -1}};
  // The entries try a zero left or top, a right edge past 80, a bottom past 25, swapped edges and
  // negatives. The cursor must survive each refusal along with the bounds, so nothing may be
  // stored before all four values are checked.
  for (const Case& c : refused) {
    set_window(c.l, c.t, c.r, c.b);
    ConsoleState st;
    get_console_state(st);
    EXPECT_EQ(st.left, 10) << c.l << "," << c.t << "," << c.r << "," << c.b;
    EXPECT_EQ(st.top, 5);
    EXPECT_EQ(st.right, 20);
    EXPECT_EQ(st.bottom, 8);
    EXPECT_EQ(st.cur_x, 3);
    EXPECT_EQ(st.cur_y, 2);
  }
  set_window(1, 1, 1, 1);  // a single cell is a window
  ConsoleState st;
  get_console_state(st);
  EXPECT_EQ(st.right, 1);
  // The cursor stood at column 3, which a one-cell window does not have, so accepting the window
  // has to move it inside.
  EXPECT_EQ(st.cur_x, 1);
}

TEST_F(ConsoleTest, CursorIsRelativeAndStaysInTheWindow) {
  set_window(10, 5, 20, 8);
  move_cursor(2, 3);
  window_write("x");
  // Column 10 + 2 - 1 = 11 and row 5 + 3 - 1 = 7.
  EXPECT_EQ(cell_at(11, 7).ch, 'x');
  move_cursor(12, 1);  // past the right edge: ignored
  move_cursor(1, 5);   // below the bottom: ignored
  move_cursor(0, 1);
  // None of the three refused moves took effect, so the cursor is still just after the x, at
  // screen column 12.
  window_write("y");
  EXPECT_EQ(cell_at(12, 7).ch, 'y');
}

TEST_F(ConsoleTest, ColoursChangeOnlyTheirPart) {
  set_attribute(0x1E);
  set_text_colour(4);
  ConsoleState st;
  get_console_state(st);
  EXPECT_EQ(st.attr, 0x14);
  set_background(6);
  get_console_state(st);
  EXPECT_EQ(st.attr, 0x64);
  set_attribute(0x9F);
  set_background(0);
  get_console_state(st);
  // 0x9F is blink 0x80, background 1 and foreground F; only the background bits 0x70 are cleared.
  EXPECT_EQ(st.attr, 0x8F);  // blink kept
  set_attribute(0x1E);
  set_text_colour(0x84);  // the foreground carries the blink bit
  get_console_state(st);
  EXPECT_EQ(st.attr, 0x94);
  set_text_colour(2);
  get_console_state(st);
  EXPECT_EQ(st.attr, 0x12);
}

TEST_F(ConsoleTest, PrintWrapsAndScrollsWithinTheWindow) {
  set_window(5, 3, 7, 4);
  set_attribute(0x4F);
  clear_window();
  set_attribute(0x1E);
  // In three columns by two rows abc fills the first row and def the second, which scrolls abc
  // away and leaves g on a fresh row. The window was cleared in 0x4F, so a new row that kept the
  // old attribute would show.
  window_write("abcdefg");
  EXPECT_EQ(row_text(3, 5, 7), "def");
  EXPECT_EQ(row_text(4, 5, 7), "g  ");
  EXPECT_EQ(cell_at(5, 4).attr, 0x1E);
  EXPECT_EQ(cell_at(6, 4).attr, 0x1E);  // the new row takes the current attribute
  EXPECT_EQ(cell_at(4, 3).ch, ' ');     // nothing outside the window
  EXPECT_EQ(cell_at(8, 3).ch, ' ');
  EXPECT_EQ(cell_at(5, 5).ch, ' ');
  ConsoleState st;
  get_console_state(st);
  EXPECT_EQ(st.cur_x, 2);
  EXPECT_EQ(st.cur_y, 2);
}

TEST_F(ConsoleTest, FillingTheLastCellWrapsAndScrollsAtOnce) {
  set_window(1, 1, 4, 2);
  window_write("abcdefg");
  EXPECT_EQ(row_text(1, 1, 4), "abcd");
  // Seven characters left one cell free; the eighth fills it and the scroll comes with it, not
  // with the next character.
  window_write("h");
  EXPECT_EQ(row_text(1, 1, 4), "efgh");
  EXPECT_EQ(row_text(2, 1, 4), "    ");
}

TEST_F(ConsoleTest, ControlBytes) {
  set_window(1, 1, 10, 3);
  window_write("ab\ncd");  // one row down, same column
  EXPECT_EQ(row_text(1, 1, 4), "ab  ");
  EXPECT_EQ(row_text(2, 1, 4), "  cd");
  // Y overwrites X in column 1, then three steps back from column 2 stop at column 1, where Z
  // lands. Stepping back erases nothing, so cd stays.
  window_write("\rX\x08Y\x08\x08\x08Z");  // back stops at the first column
  EXPECT_EQ(row_text(2, 1, 4), "Z cd");
  EXPECT_FALSE(console_take_beep());
  window_write("\x07");
  EXPECT_TRUE(console_take_beep());
  EXPECT_FALSE(console_take_beep());
  window_write("\x01\x1b\xff\t");  // every other byte is a glyph
  EXPECT_EQ(cell_at(2, 2).ch, 0x01);
  EXPECT_EQ(cell_at(3, 2).ch, 0x1B);
  EXPECT_EQ(cell_at(4, 2).ch, 0xFF);
  EXPECT_EQ(cell_at(5, 2).ch, '\t');
  move_cursor(1, 3);
  window_write("\n");  // at the bottom row: scrolls
  EXPECT_EQ(row_text(1, 1, 4), "Z\x01\x1b\xff");
}

TEST_F(ConsoleTest, FormatsAndTheTrailingPercent) {
  vprint("%3d%", 33);
  EXPECT_EQ(row_text(1, 1, 5), " 33% ");
  move_cursor(1, 2);
  vprint("%d%%-%s", 5, "x");
  EXPECT_EQ(row_text(2, 1, 5), "5%-x ");
  move_cursor(1, 3);
  std::string long_text(700, 'q');
  window_print("%s!", long_text.c_str());
  EXPECT_EQ(cell_at(61, 11).ch, '!');  // 700 cells on: eight full rows, then 60 cells
}

TEST_F(ConsoleTest, RectanglesUseAbsolutePositions) {
  set_window(1, 1, 80, 25);
  move_cursor(5, 5);
  set_attribute(0x2A);
  window_write("hello");
  set_window(30, 10, 40, 12);  // another window changes nothing for the copy
  // Each cell takes two bytes, the character and then its attribute, so the o of the fifth cell is
  // at index 8.
  uint8_t buf[5 * 2];
  save_rect(5, 5, 9, 5, buf);
  EXPECT_EQ(buf[0], 'h');
  EXPECT_EQ(buf[1], 0x2A);
  EXPECT_EQ(buf[8], 'o');
  restore_rect(70, 20, 74, 20, buf);
  EXPECT_EQ(row_text(20, 70, 74), "hello");
  EXPECT_EQ(cell_at(74, 20).attr, 0x2A);
  uint8_t whole[kCols * kRows * 2];
  save_rect(1, 1, 80, 25, whole);
  console_reset();
  restore_rect(1, 1, 80, 25, whole);
  EXPECT_EQ(row_text(5, 5, 9), "hello");
}

TEST_F(ConsoleTest, TextModeSwitchesOnlyWhenItDiffers) {
  ConsoleState st;
  get_console_state(st);
  EXPECT_EQ(st.mode, kStartMode);
  window_write("kept");
  set_text_mode(kStartMode);
  EXPECT_EQ(row_text(1, 1, 4), "kept");
  set_window(3, 3, 10, 10);
  set_attribute(0x5C);
  // The window and the attribute were changed first so that the switch can be seen to reset them
  // along with the text.
  set_text_mode(kDisplayMode);
  get_console_state(st);
  EXPECT_EQ(st.mode, kDisplayMode);
  EXPECT_EQ(row_text(1, 1, 4), "    ");
  EXPECT_EQ(st.left, 1);
  EXPECT_EQ(st.bottom, 25);
  EXPECT_EQ(st.attr, 0x07);
  EXPECT_EQ(st.cols, 80);
  EXPECT_EQ(st.rows, 25);
  set_text_mode(kStartMode);
}

}  // namespace
}  // namespace qwil
