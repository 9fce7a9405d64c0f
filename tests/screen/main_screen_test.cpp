// The main screen cell for cell: frame, progress, messages, run area and
// description window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.h"
#include "platform/console.h"
#include "platform/terminal.h"
#include "screen/main_screen.h"
#include "support/screen_cells.h"

namespace qwil {
namespace {

using qwil_test::row_text;
using qwil_test::screen_bytes;

// The settings and the console are global, so each test starts from a reset console, default
// settings and a freshly drawn screen. Tests that need another setting change it in their body
// and, where the drawing depends on it, draw again.
class MainScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    // set_defaults must come before display is set, or it could overwrite the 1, and both must be
    // in place before the screen is drawn.
    console_reset();
    set_defaults(settings);
    settings.display = 1;
    draw_main_screen();
  }
  void TearDown() override {
    // The hooks set below capture locals of the test body by reference, so none may stay installed
    // once the body has returned.
    set_key_hook(nullptr);
    set_defaults(settings);
  }
};

// Packs a PC text attribute: foreground in the low four bits, background from bit 4 up.
// attr_of(15, 4) is 15 | 0x40 = 0x4F.
uint8_t attr_of(int fg, int bg) { return static_cast<uint8_t>(fg | (bg << 4)); }

// Columns and rows count from 1 on an 80 x 25 screen. The cases take corners, junctions and cells
// next to field edges, where a shift by one column or row would show first.
TEST_F(MainScreen, FrameTitleLabelsAndFields) {
  struct Case {
    int col, row;
    uint8_t ch, attr;
  } cases[] = {
      {1, 1, 0xC9, attr_of(13, 0)},   {2, 1, 0xCD, attr_of(13, 0)},  {39, 1, 0xD1, attr_of(13, 0)},
      {52, 1, 0xB9, attr_of(13, 0)},  {53, 1, 'D', attr_of(14, 5)},  {64, 1, ':', attr_of(14, 5)},
      {65, 1, 0xCC, attr_of(13, 0)},  {80, 1, 0xBB, attr_of(13, 0)}, {1, 2, 0xBA, attr_of(13, 0)},
      {39, 2, 0xB3, attr_of(13, 0)},  {80, 2, 0xBA, attr_of(13, 0)}, {1, 3, 0xC7, attr_of(13, 0)},
      {38, 3, 0xC4, attr_of(13, 0)},  {39, 3, 0xB4, attr_of(13, 0)}, {40, 3, ' ', attr_of(13, 0)},
      {80, 3, 0xBA, attr_of(13, 0)},  {39, 14, 0xB3, attr_of(13, 0)}, {1, 15, 0xC8, attr_of(13, 0)},
      {39, 15, 0xCF, attr_of(13, 0)}, {79, 15, 0xCD, attr_of(13, 0)}, {80, 15, 0xBC, attr_of(13, 0)},
      {14, 2, 'Q', attr_of(10, 0)},   {18, 2, 'n', attr_of(11, 0)},  {22, 2, 's', attr_of(11, 0)},
      {33, 2, 'v', attr_of(10, 0)},   {36, 2, '8', attr_of(10, 0)},  {5, 4, 'C', attr_of(12, 0)},
      {5, 5, 'L', attr_of(12, 0)},    {13, 6, ':', attr_of(12, 0)},  {19, 4, ' ', attr_of(15, 1)},
      {27, 4, '.', attr_of(15, 1)},   {27, 5, '.', attr_of(15, 1)},  {30, 5, ' ', attr_of(15, 1)},
      {3, 7, ' ', attr_of(15, 4)},    {37, 11, ' ', attr_of(15, 4)}, {38, 7, ' ', attr_of(13, 0)},
      {1, 16, ' ', 0x07},             {80, 25, ' ', 0x07},
  };
  for (const Case& c : cases) {
    // The position goes into the message because all cases fail on the same source line.
    EXPECT_EQ(cell_at(c.col, c.row).ch, c.ch) << "(" << c.col << "," << c.row << ")";
    EXPECT_EQ(cell_at(c.col, c.row).attr, c.attr) << "(" << c.col << "," << c.row << ")";
  }
  // row_text takes the row first and then an inclusive column range, while cell_at takes the
  // column first. Columns 14 to 36 are 23 cells: 9 for the name, 10 blanks and 4 for the version.
  EXPECT_EQ(row_text(2, 14, 36), "QWILnotes          v1.8");
  EXPECT_EQ(row_text(1, 53, 64), "Description:");
  ConsoleState st;
  // Drawing has to hand back the normal attribute 0x07, or later output would take on the colour
  // of the last label.
  get_console_state(st);
  EXPECT_EQ(st.attr, 0x07);
}

TEST_F(MainScreen, QuietLeavesBlackOnBlack) {
  settings.quiet = 1;
  // SetUp has already drawn the screen without quiet, so it is reset and drawn again under the new
  // setting.
  console_reset();
  draw_main_screen();
  ConsoleState st;
  get_console_state(st);
  EXPECT_EQ(st.attr, 0x00);
  // The run area is cleared with the current attribute 0x00, so what is later written there with
  // that attribute stays invisible.
  prepare_run_area();
  EXPECT_EQ(cell_at(1, 16).attr, 0x00);
  EXPECT_EQ(cell_at(80, 25).attr, 0x00);
  get_console_state(st);
  EXPECT_EQ(st.top, 16);
  EXPECT_EQ(st.attr, 0x00);
}

TEST_F(MainScreen, CountersPercentageAndBar) {
  // A total of 0 must give 0% and an empty bar rather than a division by zero.
  progress_reset();
  EXPECT_EQ(row_text(14, 15, 22), "  0 of 0");
  EXPECT_EQ(row_text(13, 34, 37), "  0%");
  EXPECT_EQ(row_text(13, 4, 32), std::string(29, '\xB0'));
  EXPECT_EQ(cell_at(4, 13).attr, attr_of(9, 0));
  EXPECT_EQ(cell_at(15, 14).attr, attr_of(15, 0));
  show_progress_total(3);
  EXPECT_EQ(row_text(14, 15, 24), "  0 of 3  ");
  progress_step("disk1.zip", 1);
  EXPECT_EQ(row_text(14, 15, 24), "  1 of 3  ");
  EXPECT_EQ(cell_at(17, 14).ch, '1');
  EXPECT_EQ(row_text(13, 34, 37), " 33%");
  // The bar has 29 cells and rounds down: one of three files is 29 / 3 = 9.67, so 9 cells are
  // filled and 20 stay light.
  EXPECT_EQ(row_text(13, 4, 32), std::string(9, '\xB1') + std::string(20, '\xB0'));
  EXPECT_EQ(cell_at(12, 13).attr, attr_of(9, 0));
  EXPECT_EQ(row_text(4, 19, 30), "disk1   .zip");
  EXPECT_EQ(cell_at(19, 4).attr, attr_of(15, 1));
  // Row 4 holds the current name and row 5 the one before it. A name without a dot still gets the
  // dot cell and three blanks for the extension.
  progress_step("readme", 2);
  EXPECT_EQ(row_text(4, 19, 30), "readme  .   ");
  EXPECT_EQ(row_text(5, 19, 30), "disk1   .zip");  // the last name moved down
  EXPECT_EQ(cell_at(19, 5).attr, attr_of(15, 1));
  progress_step("c.arj", 3);
  EXPECT_EQ(row_text(13, 34, 37), "100%");
  EXPECT_EQ(row_text(13, 4, 32), std::string(29, '\xB1'));
  EXPECT_EQ(row_text(5, 19, 30), "readme  .   ");

  progress_reset();
  show_progress_total(400);
  // Both values round down: 350 of 400 is 87.5%, shown as 87, and 29 * 350 / 400 = 25.4 fills 25
  // cells. Three-digit counts use the full width of the counter.
  progress_step("x.zip", 350);
  EXPECT_EQ(row_text(13, 34, 37), " 87%");
  EXPECT_EQ(row_text(14, 15, 24), "350 of 400");
  EXPECT_EQ(row_text(13, 4, 32), std::string(25, '\xB1') + std::string(4, '\xB0'));
}

// "%-8s.%3s" of the part before the last dot and the extension; a part too
// long for its cells shows as "...", a UTF-8 name through CP437.
TEST_F(MainScreen, NameFieldShowsTheLastExtensionThroughCp437) {
  // The shown text is always 12 cells: 8 for the name, the dot and 3 for the extension. Length
  // counts after conversion, one cell per character, with control characters replaced by '?'. So
  // "bad", Esc, "[2J" and a newline make exactly 8 cells and fit, while four more letters turn the
  // part into "...".
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {{"a.zip", "a       .zip"},
               {"averyveryverylongname.tar.zip", "...     .zip"},
               {"foo.tar.gz", "foo.tar . gz"},
               {"x.c", "x       .  c"},
               {"page.html", "page    ...."},
               {"caf\xC3\xA9.zip", "caf\x82    .zip"},
               {"\xE6\x97\xA5\xE6\x9C\xAC.zip", "??      .zip"},
               {"old\x82.arj", "old\x82    .arj"},  // no UTF-8: taken as CP437
               {"bad\x1b[2J\n.zip", "bad?[2J?.zip"},
               {"bad\x1b[2Jname\n.zip", "...     .zip"},
               {"", "        .   "}};
  show_progress_total(10);
  for (const Case& c : cases) {
    progress_step(c.name, 1);
    EXPECT_EQ(row_text(4, 19, 30), c.shown) << c.name;
    // Column 31 is the first cell right of the field. It must stay blank in the frame's colour,
    // which shows that no name runs over.
    EXPECT_EQ(cell_at(31, 4).ch, ' ');
    EXPECT_EQ(cell_at(31, 4).attr, attr_of(13, 0));
  }
}

TEST_F(MainScreen, RunAreaIsClearedAndPutBack) {
  show_progress_total(2);
  progress_step("a.zip", 1);
  ConsoleState st;
  // After a step the window covers only rows 16 to 25, and the cursor is counted from the window's
  // own corner, so (1, 1) is screen row 16.
  get_console_state(st);
  EXPECT_EQ(st.left, 1);
  EXPECT_EQ(st.top, 16);
  EXPECT_EQ(st.bottom, 25);
  EXPECT_EQ(st.cur_x, 1);
  EXPECT_EQ(st.cur_y, 1);
  // The snapshot is taken after the step, so the comparison below covers the progress fields as
  // well as the run area.
  std::vector<uint8_t> before = screen_bytes();
  for (int i = 0; i < 30; ++i) window_print("unpacker line %d\r\n", i);  // what a child leaves
  EXPECT_EQ(row_text(24, 1, 16), "unpacker line 29");
  restore_after_run();
  EXPECT_EQ(screen_bytes(), before);
  get_console_state(st);
  EXPECT_EQ(st.top, 1);
  EXPECT_EQ(st.bottom, 25);
}

TEST_F(MainScreen, PausePromptTakesOneWholeKey) {
  settings.pause = 1;
  show_progress_total(1);
  progress_step("a.zip", 1);
  // An extended key arrives as two reads, 0 and then a scan code. The 'n' behind it must stay
  // unread, or a leftover key would answer a later prompt.
  std::vector<int> script = {0, 0x51, 'n'};
  size_t next = 0;
  std::string prompt;
  set_key_hook([&] {
    // The prompt is copied at the first key read because it is wiped again before
    // restore_after_run returns.
    if (next == 0) prompt = row_text(24, 20, 52);
    // Past the end of the script the hook answers Esc, so reading too many keys shows up in next
    // instead of running off the vector.
    return next < script.size() ? script[next++] : 0x1B;
  });
  restore_after_run();
  EXPECT_EQ(prompt, "Press any key for next file......");
  EXPECT_EQ(next, 2u);  // PgDn's scan code went with it
  EXPECT_EQ(row_text(24, 20, 52), std::string(33, ' '));
}

TEST_F(MainScreen, MessagesInTheBox) {
  show_message(MessageVariant::Plain, 0, "File not found: %s.", "*.zip");
  // The box is 35 cells wide, columns 3 to 37. The message takes 22 of them and the other 13 are
  // blanked.
  EXPECT_EQ(row_text(7, 3, 37), "File not found: *.zip." + std::string(13, ' '));
  EXPECT_EQ(cell_at(3, 7).attr, attr_of(15, 4));
  EXPECT_EQ(row_text(8, 3, 37), std::string(35, ' '));
  ConsoleState st;
  get_console_state(st);
  EXPECT_EQ(st.cur_x, 1);
  EXPECT_EQ(st.cur_y, 1);
  // The box is a window of its own, so the full width and the normal attribute must be back after
  // the message.
  EXPECT_EQ(st.right, 80);
  EXPECT_EQ(st.attr, 0x07);

  // Unlike Plain, the Cursor variant leaves the cursor at the start of row 16, the first row of
  // the run area.
  show_message(MessageVariant::Cursor, 0, "Changing to %s:", "sub");
  EXPECT_EQ(row_text(7, 3, 17), "Changing to sub");
  EXPECT_EQ(row_text(7, 18, 37), ":" + std::string(19, ' '));  // the old message is gone
  get_console_state(st);
  EXPECT_EQ(st.cur_x, 1);
  EXPECT_EQ(st.cur_y, 16);
  EXPECT_EQ(cell_at(38, 7).attr, attr_of(13, 0));

  show_message(MessageVariant::Plain, 0, "File not found: %s.", "a\x1b[2J\a\r\nb");
  EXPECT_EQ(row_text(7, 3, 30), "File not found: a?[2J???b.  ");  // a name cannot steer the box
  show_message(MessageVariant::Plain, 0, "Changing to %s:", "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(row_text(7, 3, 21), "Changing to caf\x82 ?:");  // a UTF-8 name through CP437
}

TEST_F(MainScreen, LongMessagesScrollTheBox) {
  std::string text;
  for (int i = 0; i < 200; ++i) text.push_back(static_cast<char>('a' + i % 26));
  // The box holds 5 rows of 35 cells, 175 in all. With 200 characters the last 25 need a sixth
  // row, so the box scrolls up once and row 7 starts at character 35.
  show_message(MessageVariant::Plain, 0, "%s", text.c_str());
  EXPECT_EQ(row_text(7, 3, 37), text.substr(35, 35));  // the first row is lost
  EXPECT_EQ(row_text(10, 3, 37), text.substr(140, 35));
  EXPECT_EQ(row_text(11, 3, 37), text.substr(175) + std::string(10, ' '));
  EXPECT_EQ(cell_at(3, 12).ch, ' ');
  EXPECT_EQ(cell_at(3, 12).attr, attr_of(13, 0));  // nothing below the box

  show_message(MessageVariant::Plain, 0, "%s", text.substr(0, 174).c_str());
  EXPECT_EQ(row_text(7, 3, 37), text.substr(0, 35));  // one cell short: no scroll
}

TEST_F(MainScreen, ExitMessageEndsTheProcess) {
  // EXPECT_EXIT runs the call in a child process and matches the pattern against its standard
  // error, so the message must go there. The second argument of show_message becomes the exit
  // code.
  EXPECT_EXIT(show_message(MessageVariant::Exit, 2,
                           "Can't execute %s. Are you sure this file is in your path ?", "PKUNZIP"),
              ::testing::ExitedWithCode(2), "Can't execute PKUNZIP. Are you sure");
}

// A row of 40 cells moves the alphabet on by 14 letters, so the 13 rows of the description window
// all differ and a misplaced row is noticed.
std::string pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('A' + i % 26));
  return s;
}

TEST_F(MainScreen, DescriptionWithSeparatorRow) {
  settings.maximumlines = 2;
  // 100 characters fill two rows of 40 and leave 20. With maximumlines at 2 the line goes on the
  // third row and the rest moves below it.
  std::string text = pattern(100);
  show_description(text);
  EXPECT_EQ(row_text(2, 40, 79), text.substr(0, 40));
  EXPECT_EQ(row_text(3, 40, 79), text.substr(40, 40));
  EXPECT_EQ(row_text(4, 40, 79), std::string(40, '\xC4'));
  EXPECT_EQ(cell_at(40, 4).attr, attr_of(6, 0));
  EXPECT_EQ(row_text(5, 40, 79), text.substr(80) + std::string(20, ' '));
  EXPECT_EQ(cell_at(40, 5).attr, attr_of(14, 0));
  EXPECT_EQ(cell_at(40, 2).attr, attr_of(14, 0));
  ConsoleState st;
  get_console_state(st);
  EXPECT_EQ(st.attr, 0x07);
  EXPECT_EQ(st.right, 80);

  show_description(text.substr(0, 80));  // exactly N: no separator
  // The row held the separator a moment ago, so this also shows that each call clears the window
  // first.
  EXPECT_EQ(row_text(4, 40, 79), std::string(40, ' '));
  show_description("short");
  EXPECT_EQ(row_text(3, 40, 79), std::string(40, ' '));
}

TEST_F(MainScreen, DescriptionWithNoOrNegativeLines) {
  std::string text = pattern(600);
  // A limit of 0 or less puts the separator on the first row. Text then has rows 3 to 14, 12 * 40
  // = 480 cells, and is cut one short at 479 so that the last cell does not scroll the window.
  for (int lines : {0, -5}) {
    settings.maximumlines = static_cast<int16_t>(lines);
    show_description(text);
    EXPECT_EQ(row_text(2, 40, 79), std::string(40, '\xC4')) << lines;
    EXPECT_EQ(row_text(3, 40, 79), text.substr(0, 40));
    EXPECT_EQ(row_text(14, 40, 78), text.substr(440, 39));  // 479 characters, no scroll
    EXPECT_EQ(cell_at(79, 14).ch, ' ');
    EXPECT_EQ(cell_at(80, 14).ch, 0xBA);
  }
}

TEST_F(MainScreen, LongDescriptionScrollsTheWindow) {
  settings.maximumlines = 100;
  // The window has 13 rows. The 15 rows of text and the empty one after the wrap make 16, so 3
  // scroll off and row 2 starts at character 3 * 40 = 120.
  std::string text = pattern(600);  // 15 rows and the wrap after the last
  show_description(text);
  EXPECT_EQ(row_text(2, 40, 79), text.substr(120, 40));
  EXPECT_EQ(row_text(13, 40, 79), text.substr(560, 40));
  EXPECT_EQ(row_text(14, 40, 79), std::string(40, ' '));
  EXPECT_EQ(cell_at(39, 2).ch, 0xB3);  // the frame is untouched
  EXPECT_EQ(row_text(15, 40, 41), "\xCD\xCD");
}

TEST_F(MainScreen, ClosingPrompt) {
  std::string prompt;
  set_key_hook([&] {
    // Read from inside the hook, the row shows what the user sees while the program waits for the
    // key.
    prompt = row_text(24, 20, 62);
    return 'x';
  });
  show_closing_prompt();
  EXPECT_EQ(prompt, "Ready, press any key to return to DOS......");
  EXPECT_EQ(cell_at(20, 24).attr, attr_of(11, 0));
}

}  // namespace
}  // namespace qwil
