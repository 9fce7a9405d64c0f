// Drawing on a terminal: colours, and changed cells only, clipped to the
// terminal and in its character set.
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"

namespace qwil {
namespace {

// The low four bits pick the foreground, bits 4 to 6 the background, and bit 7 adds blink (5). PC
// and ANSI order red and blue differently: in 0x1F, background 1 is blue, so 44, and foreground 15
// is 97.
TEST(Colours, PcAttributesMapToAnsi) {
  struct Case {
    uint8_t attr;
    const char* sgr;
  } cases[] = {{0x07, "\x1b[0;37;40m"}, {0x0D, "\x1b[0;95;40m"}, {0x1F, "\x1b[0;97;44m"},
               {0x4F, "\x1b[0;97;41m"}, {0x5E, "\x1b[0;93;45m"}, {0x06, "\x1b[0;33;40m"},
               {0x31, "\x1b[0;34;46m"}, {0x09, "\x1b[0;94;40m"}, {0x8A, "\x1b[0;92;40;5m"}};
  for (const Case& c : cases) EXPECT_EQ(sgr_for(c.attr), c.sgr) << int(c.attr);
}

TEST(Render, OnlyChangedCellsAndClippedToTheTerminal) {
  console_reset();
  // Two bytes per cell, holding what the terminal last got; render_changes updates it, so
  // repeating a call without new drawing gives an empty string.
  std::vector<uint8_t> shown(kCols * kRows * 2);
  std::string full = render_changes(shown.data(), true, 80, 25);
  EXPECT_EQ(full.rfind("\x1b[1;1H\x1b[0;37;40m", 0), 0u);
  EXPECT_NE(full.find("\x1b[25;1H"), std::string::npos);
  EXPECT_EQ(render_changes(shown.data(), false, 80, 25), "");

  set_window(1, 1, 80, 25);
  move_cursor(10, 3);
  set_attribute(0x1F);
  window_write("\xC9\xCD");
  // move_cursor takes column then row, while the escape sequence puts the row first: (10, 3)
  // becomes 3;10.
  EXPECT_EQ(render_changes(shown.data(), false, 80, 25), "\x1b[3;10H\x1b[0;97;44m\u2554\u2550");
  EXPECT_EQ(render_changes(shown.data(), false, 80, 25), "");

  move_cursor(70, 22);
  window_write("x");
  move_cursor(5, 22);
  window_write("y");
  EXPECT_EQ(render_changes(shown.data(), false, 60, 20), "");  // both outside 60 x 20
  std::string small = render_changes(shown.data(), true, 60, 20);
  EXPECT_EQ(small.find("\x1b[21;"), std::string::npos);
  EXPECT_EQ(small.find(";61H"), std::string::npos);
  EXPECT_NE(small.find("\x1b[20;1H"), std::string::npos);

  // In another character set each cell goes out as that set's bytes.
  const auto ascii = cp437_glyphs_in("ANSI_X3.4-1968");
  // This full pass brings shown up to date, x and y on row 22 included, so the next call reports
  // just the two new cells.
  render_changes(shown.data(), true, 80, 25);
  move_cursor(1, 1);
  set_attribute(0x07);
  window_write("\xC9\x82");
  EXPECT_EQ(render_changes(shown.data(), false, 80, 25, ascii), "\x1b[1;1H\x1b[0;37;40m+?");
  console_reset();
}

}  // namespace
}  // namespace qwil
