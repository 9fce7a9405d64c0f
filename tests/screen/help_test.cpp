// The help display: paged in its framed window with PgUp/PgDn/Esc, and plain
// with a prompt per screenful.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/settings.h"
#include "platform/console.h"
#include "platform/terminal.h"
#include "screen/help.h"
#include "screen/main_screen.h"
#include "support/file_bytes.h"
#include "support/screen_cells.h"
#include "support/temp_dir.h"

namespace qwil {
namespace {

using qwil_test::row_text;
using qwil_test::row_attrs;
using qwil_test::screen_bytes;
using qwil_test::write_bytes;

// Scan codes of extended keys. Such a key takes two reads, first 0 and then the code, so the key
// lists below write it as a pair.
constexpr int kPgUp = 0x49, kPgDn = 0x51;

// The 15 rows of the text window, each its 57 characters with trailing blanks dropped.
std::vector<std::string> text_window() {
  std::vector<std::string> rows;
  for (int row = 5; row <= 19; ++row) {
    std::string s = row_text(row, 13, 69);
    // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole row is
    // erased and compares equal to "".
    s.erase(s.find_last_not_of(' ') + 1);
    rows.push_back(s);
  }
  return rows;
}

std::string numbered_lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// Rows of "line a" .. "line b", then blank rows up to 15.
std::vector<std::string> lines_shown(int a, int b) {
  std::vector<std::string> rows;
  for (int i = a; i <= b; ++i) rows.push_back("line " + std::to_string(i));
  // Fills up with empty strings, the form in which text_window gives blank rows: lines_shown(31,
  // 40) is ten lines and five blanks. A range of more than 15 lines would be cut.
  rows.resize(15);
  return rows;
}

// The console and the settings are global, so each test resets them, draws a known screen and
// keeps its bytes to check that closing the help restores them.
class Help : public ::testing::Test {
 protected:
  qwil_test::TempDir temp_{"qwil-screen-"};
  std::string dir;  // temp_ with a final '/'
  std::vector<std::vector<std::string>> seen;  // the text window at each key asked for
  std::vector<uint8_t> before;

  void SetUp() override {
    console_reset();
    set_defaults(settings);
    settings.display = 1;
    dir = temp_.path() + "/";
    ASSERT_FALSE(dir.empty());
    settings.home_dir = dir;
    draw_main_screen();
    show_message(MessageVariant::Plain, 0, "under the help");
    // Taken after the message is drawn, so that the comparison also covers the text the help
    // window hides.
    before = screen_bytes();
  }
  void TearDown() override {
    // The hooks hold references to the fixture or to locals of a test, so none may stay installed
    // once the test is over.
    set_key_hook(nullptr);
    set_defaults(settings);
  }
  // Runs the paged help with the keys given (each key one read_key result),
  // then Esc; records the text window at every key.
  void page(const std::string& text, std::vector<int> keys, const char* name = "qwhelp.txt") {
    write_bytes(dir + name, text);
    keys.push_back(0x1B);
    size_t next = 0;
    // The hook owns its copies of keys and next, so it can still be called after page returns and
    // until TearDown removes it.
    set_key_hook([this, keys, next]() mutable {
      // The read after a 0 fetches the scan code of the same key, so it is not recorded. For {0,
      // PgDn, 0, PgUp} and the added Esc there are five reads but three records: the first view
      // and the view after each key.
      if (next == 0 || keys[next - 1] != 0) seen.push_back(text_window());
      // Once the list is used up, further reads give Esc, so that the paging loop cannot wait
      // forever.
      return next < keys.size() ? keys[next++] : 0x1B;
    });
    show_help_paged();
  }
};

TEST_F(Help, FrameKeyLineAndShadow) {
  std::vector<uint8_t> cells;
  std::vector<uint8_t> keyline_attrs;
  std::string frame_top, keyline, frame_bottom;
  uint8_t shadow_attr = 0, shadow_ch = 0, corner_shadow = 0, frame_attr = 0, text_attr = 0;
  write_bytes(dir + "qwhelp.txt", "hi\n");
  // The window must be sampled from within the key hook, because the screen is put back before
  // show_help_paged returns.
  set_key_hook([&] {
    frame_top = row_text(4, 11, 70);
    keyline = row_text(20, 12, 69);
    keyline_attrs = row_attrs(20, 12, 69);
    // cell_at takes the column first, whereas row_text takes the row first: cell_at(11, 4) is the
    // first cell of row_text(4, 11, 70).
    shadow_attr = cell_at(71, 10).attr;
    shadow_ch = cell_at(71, 15).ch;
    corner_shadow = cell_at(12, 3).attr;
    frame_attr = cell_at(11, 4).attr;
    text_attr = cell_at(13, 5).attr;
    frame_bottom = row_text(21, 11, 70);
    return 0x1B;
  });
  show_help_paged();
  // The parts add up to the 60 columns from 11 to 70: three corners and joints on the left and
  // right of the title pieces aside, 25 and 27 line cells surround the four letters.
  std::string top = "\xC9" + std::string(25, '\xCD') + "\xB9" "Help" "\xCC" + std::string(27, '\xCD') + "\xBB";
  EXPECT_EQ(frame_top, top);
  EXPECT_EQ(frame_bottom, "\xC8" + std::string(58, '\xCD') + "\xBC");
  // 41 blanks, 13 characters and 4 blanks fill the 58 columns from 12 to 69, between the frame's
  // sides.
  EXPECT_EQ(keyline, std::string(41, ' ') + "PgUp/PgDn/Esc" + std::string(4, ' '));
  EXPECT_EQ(keyline_attrs, std::vector<uint8_t>(58, 0x3E));
  EXPECT_EQ(frame_attr, 0x13);
  EXPECT_EQ(text_attr, 0x1E);
  EXPECT_EQ(shadow_attr, 0x07);
  EXPECT_EQ(shadow_ch, 0xCD);  // the main frame's bottom row shows through, in grey
  EXPECT_EQ(corner_shadow, 0x07);
  EXPECT_EQ(screen_bytes(), before);  // Esc puts everything back
  ConsoleState st;
  get_console_state(st);
  // Besides the cells, the text attribute and the full 80 by 25 window must be back, or later
  // output would land in the help window's area.
  EXPECT_EQ(st.attr, 0x07);
  EXPECT_EQ(st.right, 80);
  EXPECT_EQ(st.bottom, 25);
}

TEST_F(Help, ShortTextIsOnePage) {
  page(numbered_lines(10), {0, kPgDn, 0, kPgUp});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], lines_shown(1, 10));
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[0]);
  EXPECT_EQ(screen_bytes(), before);
}

TEST_F(Help, FifteenLinesThenABlankPage) {
  // Exactly 15 lines fill the page without showing that the text has ended, so PgDn still opens a
  // second, blank page. With 10 lines, as in the test above, it does not.
  page(numbered_lines(15), {0, kPgDn, 0, kPgUp, 0, kPgDn});
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], lines_shown(1, 15));
  EXPECT_EQ(seen[1], std::vector<std::string>(15));
  EXPECT_EQ(seen[2], lines_shown(1, 15));
  EXPECT_EQ(seen[3], std::vector<std::string>(15));
}

TEST_F(Help, AtMostThreePages) {
  page(numbered_lines(50), {0, kPgDn, 0, kPgDn, 0, kPgDn});
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], lines_shown(1, 15));
  EXPECT_EQ(seen[1], lines_shown(16, 30));
  EXPECT_EQ(seen[2], lines_shown(31, 45));
  EXPECT_EQ(seen[3], seen[2]);
}

TEST_F(Help, CachedPagesComeBackAndOtherKeysDoNothing) {
  page(numbered_lines(40),
       {0, kPgDn, 'x', 0x0D, 0, 0x48, 0, 0x3B, 0, kPgDn, 0, kPgUp, 0, kPgDn, 0, kPgDn});
  ASSERT_EQ(seen.size(), 10u);
  EXPECT_EQ(seen[1], lines_shown(16, 30));
  for (int i : {2, 3, 4, 5}) EXPECT_EQ(seen[i], seen[1]) << i;
  EXPECT_EQ(seen[6], lines_shown(31, 40));  // the last page: its lines at the top
  EXPECT_EQ(seen[7], lines_shown(16, 30));
  EXPECT_EQ(seen[8], lines_shown(31, 40));
  EXPECT_EQ(seen[9], seen[8]);
}

TEST_F(Help, LongLineWrapsAndScrollsThePage) {
  std::string text = "first\n" + std::string(70, 'w') + "\n" + numbered_lines(20);
  page(text, {});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0][0], std::string(57, 'w'));  // "first" scrolled out of view
  EXPECT_EQ(seen[0][1], std::string(13, 'w'));
  EXPECT_EQ(seen[0][2], "line 1");
  EXPECT_EQ(seen[0][14], "line 13");
}

TEST_F(Help, TabShowsAsItsGlyphAndCaseVariantIsFound) {
  page("a\tb\n", {}, "QWHELP.TXT");
  ASSERT_EQ(seen.size(), 1u);
  // The tab takes a single cell and is not expanded to blanks.
  EXPECT_EQ(seen[0][0], "a\tb");
}

TEST_F(Help, EmptyFileShowsABlankWindow) {
  page("", {0, kPgDn});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::vector<std::string>(15));
  EXPECT_EQ(seen[1], seen[0]);
}

TEST_F(Help, MissingFileIsSaidInTheWindow) {
  std::string shown;
  int asked = 0;
  set_key_hook([&] {
    ++asked;
    // Cleared at each read, so the text compared below is what the window showed at the last one.
    shown.clear();
    for (int row = 5; row <= 19; ++row) shown += row_text(row, 13, 69);
    return 0;  // an extended key: its scan code goes with it
  });
  show_help_paged();
  // One extended key closes the message: the first read gives 0 and the second takes its scan
  // code, so no part of the key is left for the caller.
  EXPECT_EQ(asked, 2);
  std::string want = "Sorry, I can't find " + dir +
                     "QWHELP.TXT. Please add the right export QWIL_PATH=/path/ to your "
                     "~/.profile.";
  // The rows are joined at their full width of 57, so a message wrapped at the window's edge reads
  // as one unbroken string again.
  EXPECT_EQ(shown.substr(0, want.size()), want);
  EXPECT_EQ(shown.find_first_not_of(' ', want.size()), std::string::npos);
  EXPECT_EQ(screen_bytes(), before);
}

// The plain help on a terminal unless a test says otherwise.
class PlainHelp : public ::testing::Test {
 protected:
  qwil_test::TempDir temp_{"qwil-screen-"};
  std::string dir;  // temp_ with a final '/'
  int keys = 0;
  // set_output_kind gets a pointer to this member, so a test can change it after SetUp, as the
  // pipe case does. TearDown must withdraw the pointer before the fixture goes away.
  OutputKind output{true, "UTF-8"};
  void SetUp() override {
    set_defaults(settings);
    dir = temp_.path() + "/";
    settings.home_dir = dir;
    // Counts the reads and answers each with an ordinary key, so that a prompt never waits for a
    // person.
    set_key_hook([this] { return ++keys, 'k'; });
    set_output_kind(&output);
  }
  void TearDown() override {
    set_output_kind(nullptr);
    set_key_hook(nullptr);
    set_defaults(settings);
  }
  std::string run() {
    ::testing::internal::CaptureStdout();
    show_help_plain();
    return ::testing::internal::GetCapturedStdout();
  }
};

const std::string kPrompt = "\nPress any key for next page....";

TEST_F(PlainHelp, PromptAfterLine19AndThenEvery24) {
  struct Case {
    int lines;
    std::vector<int> prompt_after;
  } cases[] = {{18, {}}, {19, {19}}, {42, {19}}, {43, {19, 43}}};
  for (const Case& c : cases) {
    keys = 0;
    write_bytes(dir + "qwhelp.txt", numbered_lines(c.lines));
    std::string want;
    for (int i = 1; i <= c.lines; ++i) {
      want += "line " + std::to_string(i) + "\n";
      for (int p : c.prompt_after)
        if (p == i) want += kPrompt + "\n\n";
    }
    EXPECT_EQ(run(), want) << c.lines;
    EXPECT_EQ(keys, static_cast<int>(c.prompt_after.size()));
  }
}

TEST_F(PlainHelp, PipeOrFileGetsItWholeWithoutPrompts) {
  output.terminal = false;
  write_bytes(dir + "qwhelp.txt", numbered_lines(43));
  EXPECT_EQ(run(), numbered_lines(43));
  EXPECT_EQ(keys, 0);
}

TEST_F(PlainHelp, BytesGoOutUnchangedAndOnlyTheFirst2048AreRead) {
  // The literal is split because 'a' is a hexadecimal digit and would otherwise become part of the
  // \x1a escape. That byte ends the text, so "after" is not printed, and CR LF comes out as LF.
  write_bytes(dir + "qwhelp.txt", "a\tb\r\nc\x1a" "after");
  EXPECT_EQ(run(), "a\tb\nc");
  write_bytes(dir + "qwhelp.txt", std::string(3000, 'z'));
  EXPECT_EQ(run(), std::string(2048, 'z'));
  write_bytes(dir + "qwhelp.txt", "");
  EXPECT_EQ(run(), "");
}

// Without a help file a short summary follows the message, ending with the
// folders that were looked in.
TEST_F(PlainHelp, MissingFileGivesTheBuiltInSummary) {
  // An empty data folder, so that the help file is missing from both places searched.
  qwil_test::TempDir data{"qwil-data-"};
  settings.data_dir = data.path() + "/";
  const std::string shown = run();
  const std::string want = "Sorry, I can't find " + dir +
                           "QWHELP.TXT. Please add the right\nexport QWIL_PATH=/path/ to your "
                           "~/.profile\n\nqwil [options] file...";
  EXPECT_EQ(shown.substr(0, want.size()), want);
  EXPECT_NE(shown.find("-u  new lines in UTF-8"), std::string::npos) << shown;
  const std::string looked = "Looked in:\n  " + dir + "\n  " + data.path() + "/\n";
  // Without this check a shorter output would make the unsigned subtraction below wrap round, and
  // substr would throw.
  ASSERT_GE(shown.size(), looked.size());
  EXPECT_EQ(shown.substr(shown.size() - looked.size()), looked);
  // The summary is printed without a prompt even though the output counts as a terminal.
  EXPECT_EQ(keys, 0);
}

}  // namespace
}  // namespace qwil
