#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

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
constexpr int kEscTimeoutMs = 50;
constexpr long kHoldMs = 50;  // held bytes older than this go out at the next drawing
constexpr int kWaitSliceMs = 200;

struct Terminal {
  bool active = false;       // drawing on the terminal
  int exit_hook = -1;
  bool have_orig = false;    // orig holds the user's modes of standard input
  struct termios orig {};
  uint8_t shown[kCols * kRows * 2] = {};
  bool full = true;          // the next flush repaints everything
  std::string prefix;        // sent before the next flush's cells
  std::string held;          // drawn, not yet written: goes out with the next write
  long held_since = -1;      // when the oldest held bytes were drawn (ms), -1: none
  bool child_ran = false;    // an unpacker ran since the last write
  int cols = kCols, rows = kRows;  // the part of the screen the terminal shows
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

void read_size() {
  Terminal& t = term();
  struct winsize ws {};
  t.cols = kCols;
  t.rows = kRows;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    if (ws.ws_col < kCols) t.cols = ws.ws_col;
    if (ws.ws_row < kRows) t.rows = ws.ws_row;
  }
}

// The user's modes with line editing, echo and input translation off; signals
// from the keyboard stay on (Ctrl-C, Ctrl-Z) except the core-dumping quit.
struct termios raw_modes(const struct termios& orig) {
  struct termios raw = orig;
  raw.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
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

// Ctrl-Z: leave display mode, stop, and come back after the continue.
void suspend() {
  g_tstp = 0;
  send_held();
  hand_back();
  struct sigaction dfl, mine;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &mine);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &mine, nullptr);
  take_over();
  g_cont = 0;
}

void handle_events() {
  if (!term().active) return;
  if (g_tstp) suspend();
  if (g_cont) {
    // Stopped by a signal that cannot be caught: the shell may have reset the
    // modes meanwhile.
    g_cont = 0;
    set_raw();
    term().full = true;
  }
  if (g_winch) {
    g_winch = 0;
    read_size();
    term().full = true;
  }
}

// Before an unpacker runs: the picture up to date, its output confined to the
// run area, the user's own modes; all that in one write.
void before_child() {
  Terminal& t = term();
  terminal_stage();
  ConsoleState st;
  get_console_state(st);
  std::string seq = sgr_for(st.attr);
  if (t.rows >= 17) {
    seq += "\x1b[16;" + std::to_string(t.rows) + "r\x1b[16;1H";
  } else {
    seq += "\x1b[" + std::to_string(t.rows) + ";1H";
  }
  seq += "\x1b[?25h";
  t.held += seq;
  send_held();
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
    if (b == 0x1B) {
      int key = decode_escape();
      if (key < 0) continue;
      if (key == 0x1B) return 0x1B;
      g_pending_scan = key;
      return 0;
    }
    if (b == 0x7F) return 0x08;
    return b;
  }
}

void leave_on_exit() { terminal_leave(); }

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
      append_cp437(out, c[0]);
      s[0] = c[0];
      s[1] = c[1];
      next_col = col + 1;
    }
  }
  return out;
}

void terminal_enter() {
  Terminal& t = term();
  if (t.active || !isatty(STDOUT_FILENO)) return;
  std::fflush(stdout);
  std::fflush(stderr);
  take_over();
  install_handler(SIGWINCH, note_winch, &t.old_winch);
  install_handler(SIGTSTP, note_tstp, &t.old_tstp);
  install_handler(SIGCONT, note_cont, &t.old_cont);
  t.exit_hook = add_exit_hook(leave_on_exit);
  set_child_hooks(before_child, after_child);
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
  set_child_hooks(nullptr, nullptr);
}

void terminal_stage() {
  Terminal& t = term();
  if (!t.active) {
    console_take_beep();
    return;
  }
  handle_events();
  if (t.full) {
    t.held += "\x1b[0m\x1b[2J";
  } else {
    t.held += t.prefix;
  }
  t.prefix.clear();
  t.held += render_changes(t.shown, t.full, t.cols, t.rows);
  t.full = false;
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

void terminal_repaint_run_area() {
  Terminal& t = term();
  if (!t.active) return;
  if (t.rows < 17) {
    t.full = true;
    terminal_stage();
    return;
  }
  // Unknown cells for the renderer, and the rows blanked to the terminal's
  // own width, where a long line of the unpacker may have gone.
  for (int row = 16; row <= kRows; ++row)
    for (int col = 1; col <= kCols; ++col)
      t.shown[((row - 1) * kCols + col - 1) * 2] = static_cast<uint8_t>(~cell_at(col, row).ch);
  t.prefix = "\x1b[0m\x1b[16;1H\x1b[J";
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
  // Outside display mode a terminal is put in raw mode for this one key.
  Terminal& t = term();
  bool temporary = !t.active && g_key_fd == STDIN_FILENO && isatty(STDIN_FILENO);
  int hook = -1;
  if (temporary) {
    take_modes();
    set_raw();
    hook = add_exit_hook(set_cooked);
  }
  int key = read_key_raw();
  if (temporary) {
    set_cooked();
    remove_exit_hook(hook);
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

std::string printable(std::string_view text) {
  std::string out;
  for (char ch : text) {
    unsigned char b = static_cast<unsigned char>(ch);
    out.push_back(b < 0x20 || b == 0x7F ? '?' : ch);
  }
  return out;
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
