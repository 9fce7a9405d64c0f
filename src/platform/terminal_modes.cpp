// The terminal's modes, its size and the signals of display mode: raw keys
// and the user's own modes, giving the terminal back and taking it again,
// Ctrl-Z and the continue, a resize.
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/terminal_state.h"

namespace qwil::terminal_detail {

// The signal flags (see terminal_state.h for why they are not in Terminal).
volatile sig_atomic_t g_winch = 0;
volatile sig_atomic_t g_tstp = 0;
volatile sig_atomic_t g_cont = 0;

void note_winch(int) { g_winch = 1; }
void note_tstp(int) { g_tstp = 1; }
void note_cont(int) { g_cont = 1; }

namespace {

// The user's modes with line editing, echo and input translation off; the
// signals from the keyboard stay on (Ctrl-C, Ctrl-\\, Ctrl-Z): each ends or
// stops the run cleanly.
struct termios raw_modes(const struct termios& orig) {
  struct termios raw = orig;
  raw.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

void terminal_size(int& cols, int& rows) {
  struct winsize ws {};
  cols = kCols;
  rows = kRows;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols = ws.ws_col;
    rows = ws.ws_row;
  }
}

void read_size() {
  Terminal& t = term();
  terminal_size(t.real_cols, t.real_rows);
  t.cols = std::min(t.real_cols, kCols);
  t.rows = std::min(t.real_rows, kRows);
  const bool small = t.real_cols < kMinCols || t.real_rows < kMinRows;
  if (!small && t.small) t.full = true;  // the picture comes back whole
  if (small && !t.small) t.notice_shown = false;
  t.small = small;
}

void set_raw() {
  Terminal& t = term();
  if (!t.have_orig) return;
  struct termios raw = raw_modes(t.orig);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void set_cooked() {
  Terminal& t = term();
  if (t.have_orig) tcsetattr(STDIN_FILENO, TCSANOW, &t.orig);
}

void take_modes() {
  Terminal& t = term();
  t.have_orig = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &t.orig) == 0;
}

void hand_back() {
  write_all(STDOUT_FILENO, kLeaveSeq, sizeof kLeaveSeq - 1);
  set_cooked();
}

void enter_screen() {
  read_size();
  write_all(STDOUT_FILENO, kEnterSeq, sizeof kEnterSeq - 1);
  term().full = true;
}

void take_over() {
  take_modes();
  set_raw();
  enter_screen();
}

namespace {

// Ctrl-Z: the terminal back to the user, stop, and take it again after the
// continue: display mode whole, or raw keys for a key wait outside it.
void suspend() {
  Terminal& t = term();
  g_tstp = 0;
  if (t.active) {
    send_held();
    hand_back();
  } else {
    set_cooked();
  }
  stop_now();
  if (t.active) {
    take_over();
  } else {
    take_modes();
    set_raw();
  }
  g_cont = 0;
}

// After a resize: the picture again, but while an unpacker's output is on
// the terminal (a pause shows it) only the frame's rows are repainted, so the
// output stays where the terminal kept it.
void resized() {
  Terminal& t = term();
  read_size();
  if (!t.foreign || t.small) {
    t.full = true;
    return;
  }
  for (int row = 1; row <= 15; ++row)
    for (int col = 1; col <= kCols; ++col)
      t.shown[((row - 1) * kCols + col - 1) * 2] = static_cast<uint8_t>(~cell_at(col, row).ch);
}

}  // namespace

void handle_events() {
  Terminal& t = term();
  if (!t.active && !t.keys_raw) return;
  if (g_tstp) suspend();
  if (g_cont) {
    // Stopped by a signal that cannot be caught: the shell may have reset the
    // modes meanwhile.
    g_cont = 0;
    set_raw();
    if (t.active) t.full = true;
  }
  if (g_winch && t.active) {
    g_winch = 0;
    resized();
  }
}

}  // namespace qwil::terminal_detail
