// Output held for the next write, and the terminal handed over to an
// unpacker and taken back. Each write wakes the terminal, so what belongs
// together goes out in one.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/escape.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/terminal_state.h"

namespace qwil {

namespace terminal_detail {

namespace {

constexpr const char kTakeBackSeq[] = "\x1b[r\x1b[0m\x1b[?25l\x1b[?7h";
constexpr long kHoldMs = 50;  // held bytes older than this go out at the next drawing

// The one line shown in place of the picture while the terminal is too small.
std::string small_notice() {
  const Terminal& t = term();
  std::string text = "qwil: the window is " + std::to_string(t.real_cols) + " x " +
                     std::to_string(t.real_rows) + "; make it at least 80 x 24 to see the run.";
  if (text.size() > static_cast<size_t>(t.cols)) text.resize(static_cast<size_t>(t.cols));
  return "\x1b[0m\x1b[2J\x1b[1;1H" + text;
}

// The sequence that keeps an unpacker's output in the run area (rows 16 to
// the terminal's last, at most 25) with the cursor at its start; on a
// terminal of fewer than 17 rows, the last row.
std::string run_area_region() {
  const Terminal& t = term();
  if (t.rows >= 17) return "\x1b[16;" + std::to_string(t.rows) + "r\x1b[16;1H";
  return "\x1b[" + std::to_string(t.rows) + ";1H";
}

}  // namespace

void send_held() {
  Terminal& t = term();
  t.held_since = -1;
  t.child_ran = false;
  if (t.held.empty()) return;
  std::fflush(stdout);
  write_all(STDOUT_FILENO, t.held);
  t.held.clear();
}

void before_child() {
  Terminal& t = term();
  terminal_stage();
  ConsoleState st;
  get_console_state(st);
  t.held += sgr_for(st.attr) + run_area_region() + "\x1b[?25h";
  send_held();
  t.foreign = true;
  set_cooked();
}

void after_child() {
  set_raw();
  Terminal& t = term();
  t.held.append(kTakeBackSeq, sizeof kTakeBackSeq - 1);
  if (t.held_since < 0) t.held_since = now_ms();
  t.child_ran = true;
}

void child_stopped() { write_all(STDOUT_FILENO, kLeaveSeq, sizeof kLeaveSeq - 1); }

void child_resumed() {
  take_modes();
  enter_screen();
  before_child();
}

void child_woken() {
  Terminal& t = term();
  if (!g_winch && !g_cont) return;
  g_winch = 0;
  g_cont = 0;
  read_size();
  std::string seq = "\x1b" "7";
  if (!t.small) seq += render_changes(t.shown, true, t.cols, std::min(t.rows, 15), t.glyphs);
  if (t.rows >= 17) seq += "\x1b[16;" + std::to_string(t.rows) + "r";
  seq += "\x1b" "8";
  write_all(STDOUT_FILENO, seq);
}

}  // namespace terminal_detail

using namespace terminal_detail;

void terminal_stage() {
  Terminal& t = term();
  handle_events();
  if (!t.active) {
    console_take_beep();
    return;
  }
  if (t.small) {
    // Nothing of the picture: it would only wrap into a jumble.
    if (!t.notice_shown) t.held += small_notice();
    t.notice_shown = true;
    t.full = true;
    t.foreign = false;
  } else {
    if (t.full) {
      t.held += "\x1b[0m\x1b[2J";
      t.foreign = false;
    }
    t.held += render_changes(t.shown, t.full, t.cols, t.rows, t.glyphs);
    t.full = false;
  }
  if (console_take_beep()) t.held += "\a";
  if (t.held.empty()) return;
  // Many files in a row without an unpacker or a message must not freeze
  // the picture.
  const long now = now_ms();
  if (t.held_since < 0) t.held_since = now;
  if (now - t.held_since >= kHoldMs) send_held();
}

void terminal_flush() {
  terminal_stage();
  if (term().active) send_held();
}

void terminal_flush_between_runs() {
  terminal_stage();
  if (term().active && !term().child_ran) send_held();
}

void terminal_repaint() {
  term().full = true;
  terminal_flush();
}

void terminal_repaint_after_run() {
  Terminal& t = term();
  if (!t.active) return;
  // The unpacker may have written anywhere, so nothing on the terminal is
  // known any more.
  if (t.foreign) t.full = true;
  terminal_stage();
}

void print_error_line(std::string_view text) {
  std::string line = printable(text);
  line.push_back('\n');
  send_held();
  std::fflush(stdout);
  std::fflush(stderr);
  write_all(STDERR_FILENO, line);
}

}  // namespace qwil
