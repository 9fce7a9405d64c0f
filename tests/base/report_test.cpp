// The one report of a problem: which stream a line goes to and when quiet
// silences it, the box in display mode (the screen's, or a recording one),
// and the exit code of a report that ends the run.
#include "base/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/exit.h"
#include "base/settings.h"
#include "platform/console.h"
#include "screen/main_screen.h"
#include "support/child.h"
#include "support/screen_cells.h"

namespace {

using qwil::BoxEnd;
using qwil::ReportTo;
using qwil::settings;

// What the recording box was shown: "end code text" per call.
std::vector<std::string> g_boxed;

void recording_box(BoxEnd end, int exit_code, const char* text) {
  const char* ends[] = {"plain", "cursor", "stop"};
  g_boxed.push_back(std::string(ends[static_cast<int>(end)]) + " " + std::to_string(exit_code) + " " + text);
}

// The first row of the message box, trailing blanks cut.
std::string box_row() {
  const std::string s = qwil_test::row_text(7, 3, 37);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

struct LineCase {
  ReportTo to;
  int quiet;
  const char* out;
  const char* err;
};

// Line mode: the stream of each kind of report, and what quiet leaves of it.
const LineCase kLineCases[] = {
    {ReportTo::Output, 0, "line\n", ""},
    {ReportTo::Output, 1, "", ""},
    {ReportTo::OutputEvenQuiet, 0, "line\n", ""},
    {ReportTo::OutputEvenQuiet, 1, "line\n", ""},
    {ReportTo::Errors, 0, "", "line\n"},
    {ReportTo::Errors, 1, "", "line\n"},
    {ReportTo::ErrorsUnlessQuiet, 0, "", "line\n"},
    {ReportTo::ErrorsUnlessQuiet, 1, "", ""},
};

class Report : public ::testing::Test {
 protected:
  void SetUp() override {
    qwil::set_defaults(settings);
    g_boxed.clear();
  }
  void TearDown() override {
    qwil::register_message_box(nullptr);
    qwil::set_defaults(settings);
  }
};

TEST_F(Report, LineModeStreamAndQuietRule) {
  qwil::register_message_box(recording_box);  // never asked in line mode
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(testing::Message() << "to " << static_cast<int>(c.to) << " quiet " << c.quiet);
    settings.quiet = c.quiet;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    qwil::report(c.to, BoxEnd::Plain, "line\n", "box");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
  EXPECT_TRUE(g_boxed.empty());
}

TEST_F(Report, StopRunEndsWithItsCodeAfterTheLine) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(testing::Message() << "to " << static_cast<int>(c.to) << " quiet " << c.quiet);
    qwil_test::ChildResult r = qwil_test::run_in_child([&c] {
      settings.quiet = c.quiet;
      std::printf("before ");  // what was printed first stays first
      qwil::stop_run(7, c.to, "line\n", "box");
    });
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.out, std::string("before ") + c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// Display mode: the box gets the box text, quiet or not, whatever the line
// would have been; with no screen the error stream gets it instead.
TEST_F(Report, DisplayModeShowsTheBoxText) {
  settings.display = 1;
  qwil::register_message_box(recording_box);
  for (int quiet : {0, 1}) {
    settings.quiet = quiet;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    qwil::report(ReportTo::Output, BoxEnd::Cursor, "line\n", "box one");
    qwil::report(ReportTo::ErrorsUnlessQuiet, BoxEnd::Plain, "line\n", "box two");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  EXPECT_EQ(g_boxed, (std::vector<std::string>{"cursor 0 box one", "plain 0 box two", "cursor 0 box one",
                                               "plain 0 box two"}));

  qwil::register_message_box(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  qwil::report(ReportTo::Output, BoxEnd::Plain, "line\n", "no screen");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "no screen\n");
}

TEST_F(Report, DisplayModeStopGoesThroughTheBoxOrSaysNothing) {
  // The screen's own box: the message in it, repeated on the error stream.
  qwil_test::ChildResult shown = qwil_test::run_in_child([] {
    settings.display = 1;
    qwil::draw_main_screen();
    qwil::add_exit_hook([] { std::printf("box: %s\n", box_row().c_str()); });
    qwil::stop_run(2, ReportTo::OutputEvenQuiet, "line\n", "stopped here");
  });
  EXPECT_EQ(shown.exit_code, 2);
  EXPECT_NE(shown.out.find("box: stopped here\n"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("line"), std::string::npos);
  EXPECT_EQ(shown.err, "stopped here\n");

  // No box text: display mode says nothing at all, only the code tells.
  qwil_test::ChildResult silent = qwil_test::run_in_child([] {
    settings.display = 1;
    qwil::register_message_box(recording_box);
    qwil::stop_run(10, ReportTo::Output, "line\n", nullptr);
  });
  EXPECT_EQ(silent.exit_code, 10);
  EXPECT_EQ(silent.out, "");
  EXPECT_EQ(silent.err, "");
}

// The screen's box ends a note as asked: the whole screen as the window, and
// for Cursor the cursor on the first row of the run area.
TEST_F(Report, TheScreensBoxEndsANoteAsAsked) {
  settings.display = 1;
  qwil::console_reset();
  qwil::draw_main_screen();
  qwil::report(ReportTo::Errors, BoxEnd::Cursor, "line\n", "a note");
  EXPECT_EQ(box_row(), "a note");
  qwil::ConsoleState state;
  qwil::get_console_state(state);
  EXPECT_EQ(state.top, 1);
  EXPECT_EQ(state.bottom, 25);
  EXPECT_EQ(state.cur_x, 1);
  EXPECT_EQ(state.cur_y, 16);

  qwil::report(ReportTo::Errors, BoxEnd::Plain, "line\n", "another");
  EXPECT_EQ(box_row(), "another");
  qwil::get_console_state(state);
  EXPECT_EQ(state.top, 1);
  EXPECT_NE(state.cur_y, 16);
}

}  // namespace
