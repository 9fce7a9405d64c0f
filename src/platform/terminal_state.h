// What the terminal's files share: the one state of the terminal, the
// signals noted for it, and the steps one file takes for another. Only the
// terminal's own files include this.
#pragma once

#include <signal.h>
#include <termios.h>

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/terminal.h"

namespace qwil::terminal_detail {

// Entering display mode, leaving it (also for a while), and what is too small.
constexpr const char kEnterSeq[] = "\x1b[?1049h\x1b[?25l\x1b[?7h\x1b[r\x1b[0m\x1b[2J";
constexpr const char kLeaveSeq[] = "\x1b[r\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr int kMinCols = 80, kMinRows = 24;  // less and the picture cannot be seen

// What display mode and the key reader know of the terminal and keep for it,
// one for the program.
struct Terminal {
  bool active = false;       // drawing on the terminal
  bool keys_raw = false;     // outside display mode, raw for one key wait
  int exit_hook = -1;
  bool have_orig = false;    // orig holds the user's modes of standard input
  struct termios orig {};
  uint8_t shown[kCols * kRows * 2] = {};
  bool full = true;          // the next flush repaints everything
  std::string held;          // drawn, not yet written: goes out with the next write
  long held_since = -1;      // when the oldest held bytes were drawn (ms), -1: none
  bool child_ran = false;    // an unpacker ran since the last write
  bool foreign = false;      // an unpacker's output is on the terminal, not in the cells
  int cols = kCols, rows = kRows;  // the part of the screen the terminal shows
  int real_cols = kCols, real_rows = kRows;  // the terminal's own size
  bool small = false;        // too small for the picture: a notice stands in
  bool notice_shown = false;
  std::array<std::string, 256> glyphs;  // each CP437 byte in the terminal's set
  struct sigaction old_winch {}, old_tstp {}, old_cont {};
  const OutputKind* output_override = nullptr;  // set by tests: what output_kind() tells
  // The key decoder: where keys are read, bytes read ahead and given back,
  // the scan code that follows a 0 already returned, and the test's source
  // of keys in place of all that.
  int key_fd = STDIN_FILENO;
  std::deque<int> pushback;
  int pending_scan = -1;
  std::function<int()> key_hook;
};

// The one state of the terminal.
Terminal& term();

// Set by the signal handlers, acted on outside them. They stay outside
// Terminal: a handler may only store to a volatile sig_atomic_t object.
extern volatile sig_atomic_t g_winch;
extern volatile sig_atomic_t g_tstp;
extern volatile sig_atomic_t g_cont;
void note_winch(int);
void note_tstp(int);
void note_cont(int);

// Writes all n bytes to fd, going on after an interruption; gives up at an error.
void write_all(int fd, const char* data, size_t n);
void write_all(int fd, const std::string& s);

// Terminal modes, size and signals (terminal_modes.cpp).

// The terminal's size, or 80 x 25 when it tells none.
void terminal_size(int& cols, int& rows);
// Takes the terminal's size into the state: the part shown, and whether it is too small.
void read_size();
// Standard input in raw modes / in the user's own modes (when they are known).
void set_raw();
void set_cooked();
// Keeps the user's modes of standard input, when it is a terminal.
void take_modes();
// Gives the terminal back for a while: region, colours, cursor, modes.
void hand_back();
// The alternate screen at the terminal's size now, and a full repaint next.
void enter_screen();
// Takes the terminal (again): modes, alternate screen, and a full repaint next.
void take_over();
// Acts on the signals noted since the last call: a stop, a continue, a resize.
void handle_events();

// Held output and the hand-over to an unpacker (terminal_output.cpp).

// Writes the held bytes in one go, after whatever stdio still holds.
void send_held();
// Before an unpacker runs: the picture up to date, its output confined to the
// run area, the user's own modes; all that in one write.
void before_child();
// After an unpacker: display modes back. The picture is repainted when the
// screen copy is put back, so a pause prompt still shows the unpacker's output;
// the sequence goes out with that repaint.
void after_child();
// Ctrl-Z while an unpacker runs (it is stopped already): the user's screen
// back; the modes are the user's own while it runs.
void child_stopped();
// After the continue: the picture again, and the run area handed over as at
// the unpacker's start (its output so far is gone with the screen it was on).
void child_resumed();
// A signal while an unpacker runs: after a resize (which resets the
// terminal's scroll region) the frame is drawn again and the run area set
// again, the unpacker's cursor and colours kept.
void child_woken();

}  // namespace qwil::terminal_detail
