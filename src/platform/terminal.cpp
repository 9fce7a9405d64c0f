#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "base/escape.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/process.h"

namespace qwil {

namespace {

// PC colour (0-7) to ANSI colour number.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr const char kEnterSeq[] = "\x1b[?1049h\x1b[?25l\x1b[?7h\x1b[r\x1b[0m\x1b[2J";
constexpr const char kLeaveSeq[] = "\x1b[r\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr const char kTakeBackSeq[] = "\x1b[r\x1b[0m\x1b[?25l\x1b[?7h";
constexpr int kMinCols = 80, kMinRows = 24;  // less and the picture cannot be seen
constexpr int kEscTimeoutMs = 50;
constexpr long kHoldMs = 50;  // held bytes older than this go out at the next drawing
constexpr int kWaitSliceMs = 200;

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
};

Terminal& term() {
  static Terminal t;
  return t;
}

volatile sig_atomic_t g_winch = 0;
volatile sig_atomic_t g_tstp = 0;
volatile sig_atomic_t g_cont = 0;

void note_winch(int) { g_winch = 1; }
void note_tstp(int) { g_tstp = 1; }
void note_cont(int) { g_cont = 1; }

// Key decoder state.
int g_key_fd = STDIN_FILENO;
std::deque<int> g_pushback;
int g_pending_scan = -1;
std::function<int()> g_key_hook;

void write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
}

void write_all(int fd, const std::string& s) { write_all(fd, s.data(), s.size()); }

// Writes the held bytes in one go, after whatever stdio still holds.
void send_held() {
  Terminal& t = term();
  t.held_since = -1;
  t.child_ran = false;
  if (t.held.empty()) return;
  std::fflush(stdout);
  write_all(STDOUT_FILENO, t.held);
  t.held.clear();
}

long now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// The terminal's size, or 80 x 25 when it tells none.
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

// The one line shown in place of the picture while the terminal is too small.
std::string small_notice() {
  const Terminal& t = term();
  std::string text = "qwil: the window is " + std::to_string(t.real_cols) + " x " +
                     std::to_string(t.real_rows) + "; make it at least 80 x 24 to see the run.";
  if (text.size() > static_cast<size_t>(t.cols)) text.resize(static_cast<size_t>(t.cols));
  return "\x1b[0m\x1b[2J\x1b[1;1H" + text;
}

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), without
// changing the program's own locale.
std::string locale_charset() {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return "ANSI_X3.4-1968";
  std::string set = nl_langinfo_l(CODESET, loc);
  freelocale(loc);
  return set;
}

const OutputKind* g_output_override = nullptr;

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

void install_handler(int sig, void (*fn)(int), struct sigaction* old) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a waiting read returns and the event is handled
  sigaction(sig, &sa, old);
}

// Gives the terminal back for a while: region, colours, cursor, modes.
void hand_back() {
  write_all(STDOUT_FILENO, kLeaveSeq, sizeof kLeaveSeq - 1);
  set_cooked();
}

// Takes the terminal (again): modes, alternate screen, and a full repaint next.
void take_over() {
  take_modes();
  set_raw();
  read_size();
  write_all(STDOUT_FILENO, kEnterSeq, sizeof kEnterSeq - 1);
  term().full = true;
}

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

// The sequence that keeps an unpacker's output in the run area (rows 16 to
// the terminal's last, at most 25) with the cursor at its start; on a
// terminal of fewer than 17 rows, the last row.
std::string run_area_region() {
  const Terminal& t = term();
  if (t.rows >= 17) return "\x1b[16;" + std::to_string(t.rows) + "r\x1b[16;1H";
  return "\x1b[" + std::to_string(t.rows) + ";1H";
}

// Before an unpacker runs: the picture up to date, its output confined to the
// run area, the user's own modes; all that in one write.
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

// After an unpacker: display modes back. The picture is repainted when the
// screen copy is put back, so a pause prompt still shows the unpacker's output;
// the sequence goes out with that repaint.
void after_child() {
  set_raw();
  Terminal& t = term();
  t.held.append(kTakeBackSeq, sizeof kTakeBackSeq - 1);
  if (t.held_since < 0) t.held_since = now_ms();
  t.child_ran = true;
}

// Ctrl-Z while an unpacker runs (it is stopped already): the user's screen
// back; the modes are the user's own while it runs.
void child_stopped() { write_all(STDOUT_FILENO, kLeaveSeq, sizeof kLeaveSeq - 1); }

// After the continue: the picture again, and the run area handed over as at
// the unpacker's start (its output so far is gone with the screen it was on).
void child_resumed() {
  take_modes();
  read_size();
  write_all(STDOUT_FILENO, kEnterSeq, sizeof kEnterSeq - 1);
  term().full = true;
  before_child();
}

// A signal while an unpacker runs: after a resize (which resets the
// terminal's scroll region) the frame is drawn again and the run area set
// again, the unpacker's cursor and colours kept.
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

constexpr int kTimeout = -1;
constexpr int kEnd = -2;

// The next input byte; kTimeout after timeout_ms (never with a negative
// timeout), kEnd at the end of input. Signals are acted on while waiting.
int next_byte(int timeout_ms) {
  if (!g_pushback.empty()) {
    int b = g_pushback.front();
    g_pushback.pop_front();
    return b;
  }
  long start = now_ms();
  for (;;) {
    int slice = kWaitSliceMs;
    if (timeout_ms >= 0) {
      long left = timeout_ms - (now_ms() - start);
      if (left <= 0) return kTimeout;
      if (left < slice) slice = static_cast<int>(left);
    }
    struct pollfd pfd = {g_key_fd, POLLIN, 0};
    int r = poll(&pfd, 1, slice);
    if (r <= 0) {
      check_signals();
      if (timeout_ms < 0) terminal_flush();  // a resize or a stop while waiting
      continue;
    }
    unsigned char b;
    ssize_t n = read(g_key_fd, &b, 1);
    if (n == 1) return b;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      check_signals();
      continue;
    }
    return kEnd;
  }
}

// The scan code of a finished CSI or SS3 sequence, or -1 when it is unknown.
int scan_code(char intro, const std::string& params, int final_byte) {
  int first = 0;
  for (char ch : params) {
    if (ch < '0' || ch > '9') break;
    first = first * 10 + (ch - '0');
  }
  switch (final_byte) {
    case 'A': return 0x48;
    case 'B': return 0x50;
    case 'C': return 0x4D;
    case 'D': return 0x4B;
    case 'H': return 0x47;
    case 'F': return 0x4F;
    case 'P': case 'Q': case 'R': case 'S': return 0x3B + (final_byte - 'P');
    case '~':
      if (intro != '[') return -1;
      switch (first) {
        case 1: case 7: return 0x47;
        case 2: return 0x52;
        case 3: return 0x53;
        case 4: case 8: return 0x4F;
        case 5: return 0x49;
        case 6: return 0x51;
        case 15: return 0x3F;
        case 17: case 18: case 19: case 20: case 21: return 0x40 + (first - 17);
        case 23: return 0x85;
        case 24: return 0x86;
        default: return -1;
      }
    default:
      return -1;
  }
}

// After an ESC byte: 0x1B for a lone Esc, the scan code of a known sequence,
// or -1 for a sequence swallowed whole.
int decode_escape() {
  int c = next_byte(kEscTimeoutMs);
  if (c < 0) return 0x1B;
  if (c != '[' && c != 'O') {
    g_pushback.push_back(c);
    return 0x1B;
  }
  std::string params;
  for (;;) {
    int d = next_byte(kEscTimeoutMs);
    if (d < 0) return 0x1B;
    if (d >= 0x20 && d <= 0x3F) {
      params.push_back(static_cast<char>(d));
      continue;
    }
    if (d >= 0x40 && d <= 0x7E) return scan_code(static_cast<char>(c), params, d);
    g_pushback.push_back(d);
    return 0x1B;
  }
}

int read_key_raw() {
  for (;;) {
    int b = next_byte(-1);
    if (b == kEnd) return 0x1B;
    int key = b, scan = -1;
    if (b == 0x1B) {
      int decoded = decode_escape();
      if (decoded < 0) continue;
      if (decoded != 0x1B) key = 0, scan = decoded;
    } else if (b == 0x7F) {
      key = 0x08;
    }
    // While the picture cannot be seen, no key answers its prompt: the wait
    // goes on until the window is large enough again.
    if (term().active && term().small) continue;
    if (scan >= 0) g_pending_scan = scan;
    return key;
  }
}

void leave_on_exit() { terminal_leave(); }

// A run ended during a key wait outside display mode: the user's modes, and
// the prompt's line ended so that the shell's prompt starts on its own.
void end_key_wait() {
  set_cooked();
  write_all(STDOUT_FILENO, "\n", 1);
}

// The UTF-8 glyph of every CP437 byte.
const std::array<std::string, 256>& utf8_glyphs() {
  static const std::array<std::string, 256> glyphs = cp437_glyphs_in("UTF-8");
  return glyphs;
}

// Appends the sequence that moves the cursor to row, col (from 1).
void append_position(std::string& out, int row, int col) {
  out += "\x1b[";
  out += std::to_string(row);
  out.push_back(';');
  out += std::to_string(col);
  out.push_back('H');
}

}  // namespace

std::string sgr_for(uint8_t attr) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  std::string s = "\x1b[0;" + std::to_string((fg < 8 ? 30 : 90) + kPcToAnsi[fg & 7]) + ";" +
                  std::to_string(40 + kPcToAnsi[bg]);
  if (attr & 0x80) s += ";5";
  s += "m";
  return s;
}

std::string render_changes(uint8_t* shown, bool full, int cols, int rows) {
  return render_changes(shown, full, cols, rows, utf8_glyphs());
}

std::string render_changes(uint8_t* shown, bool full, int cols, int rows,
                           const std::array<std::string, 256>& glyphs) {
  std::string out;
  int last_attr = -1;
  if (cols > kCols) cols = kCols;
  if (rows > kRows) rows = kRows;
  // The cells in one copy, so that unchanged rows are passed over whole.
  uint8_t now[kCols * kRows * 2];
  save_rect(1, 1, kCols, kRows, now);
  for (int row = 1; row <= rows; ++row) {
    const size_t row_at = static_cast<size_t>(row - 1) * kCols * 2;
    if (!full && cols > 0 && std::memcmp(shown + row_at, now + row_at, static_cast<size_t>(cols) * 2) == 0)
      continue;
    int next_col = -1;
    for (int col = 1; col <= cols; ++col) {
      const uint8_t* c = now + row_at + static_cast<size_t>(col - 1) * 2;
      uint8_t* s = shown + row_at + static_cast<size_t>(col - 1) * 2;
      if (!full && s[0] == c[0] && s[1] == c[1]) continue;
      if (next_col != col) append_position(out, row, col);
      if (c[1] != last_attr) {
        out += sgr_for(c[1]);
        last_attr = c[1];
      }
      out += glyphs[c[0]];
      s[0] = c[0];
      s[1] = c[1];
      next_col = col + 1;
    }
  }
  return out;
}

const OutputKind& output_kind() {
  if (g_output_override) return *g_output_override;
  static const OutputKind real{isatty(STDOUT_FILENO) != 0, locale_charset()};
  return real;
}

void set_output_kind(const OutputKind* kind) { g_output_override = kind; }

std::string display_unavailable() {
  if (!isatty(STDOUT_FILENO)) return "standard output is not a terminal";
  const char* name = std::getenv("TERM");
  if (name == nullptr || *name == '\0') return "TERM is not set";
  if (std::strcmp(name, "dumb") == 0) return "the terminal is \"dumb\"";
  int cols, rows;
  terminal_size(cols, rows);
  if (cols < kMinCols || rows < kMinRows)
    return "the terminal is " + std::to_string(cols) + " x " + std::to_string(rows) +
           ", under 80 x 24";
  return "";
}

void terminal_enter() {
  Terminal& t = term();
  if (t.active || !isatty(STDOUT_FILENO)) return;
  std::fflush(stdout);
  std::fflush(stderr);
  t.glyphs = cp437_glyphs_in(output_kind().charset);
  t.small = false;
  take_over();
  install_handler(SIGWINCH, note_winch, &t.old_winch);
  install_handler(SIGTSTP, note_tstp, &t.old_tstp);
  install_handler(SIGCONT, note_cont, &t.old_cont);
  t.exit_hook = add_exit_hook(leave_on_exit);
  set_child_hooks({before_child, after_child, child_stopped, child_resumed, child_woken});
  t.active = true;
}

void terminal_leave() {
  Terminal& t = term();
  if (!t.active) return;
  send_held();
  t.active = false;
  hand_back();
  sigaction(SIGWINCH, &t.old_winch, nullptr);
  sigaction(SIGTSTP, &t.old_tstp, nullptr);
  sigaction(SIGCONT, &t.old_cont, nullptr);
  g_winch = 0;
  g_tstp = 0;
  g_cont = 0;
  if (t.exit_hook >= 0) remove_exit_hook(t.exit_hook);
  t.exit_hook = -1;
  set_child_hooks({});
}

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

int read_key() {
  std::fflush(stdout);
  terminal_flush();
  if (g_key_hook) return g_key_hook();
  if (g_pending_scan >= 0) {
    int scan = g_pending_scan;
    g_pending_scan = -1;
    return scan;
  }
  // Outside display mode a terminal is put in raw mode for this one key, and
  // again after a stop and continue.
  Terminal& t = term();
  bool temporary = !t.active && g_key_fd == STDIN_FILENO && isatty(STDIN_FILENO);
  int hook = -1;
  struct sigaction old_tstp {}, old_cont {};
  if (temporary) {
    take_modes();
    set_raw();
    t.keys_raw = true;
    install_handler(SIGTSTP, note_tstp, &old_tstp);
    install_handler(SIGCONT, note_cont, &old_cont);
    hook = add_exit_hook(end_key_wait);
  }
  int key = read_key_raw();
  if (temporary) {
    set_cooked();
    remove_exit_hook(hook);
    sigaction(SIGTSTP, &old_tstp, nullptr);
    sigaction(SIGCONT, &old_cont, nullptr);
    t.keys_raw = false;
    g_tstp = 0;
    g_cont = 0;
  }
  return key;
}

void wait_any_key() {
  if (read_key() == 0) read_key();
}

void set_key_fd(int fd) {
  g_key_fd = fd;
  g_pushback.clear();
  g_pending_scan = -1;
}

void set_key_hook(std::function<int()> hook) { g_key_hook = std::move(hook); }

void print_error_line(std::string_view text) {
  std::string line = printable(text);
  line.push_back('\n');
  send_held();
  std::fflush(stdout);
  std::fflush(stderr);
  write_all(STDERR_FILENO, line);
}

}  // namespace qwil
