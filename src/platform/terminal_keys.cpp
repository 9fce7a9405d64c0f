// Reading keys: one at a time without echo, ANSI/VT sequences decoded into
// the scan codes of the PC's extended keys.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <string>

#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/terminal_state.h"

namespace qwil {

using namespace terminal_detail;

namespace {

constexpr int kEscTimeoutMs = 50;
constexpr int kWaitSliceMs = 200;

constexpr int kTimeout = -1;
constexpr int kEnd = -2;

// The next input byte; kTimeout after timeout_ms (never with a negative
// timeout), kEnd at the end of input. Signals are acted on while waiting.
int next_byte(int timeout_ms) {
  Terminal& t = term();
  if (!t.pushback.empty()) {
    int b = t.pushback.front();
    t.pushback.pop_front();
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
    struct pollfd pfd = {t.key_fd, POLLIN, 0};
    int r = poll(&pfd, 1, slice);
    if (r <= 0) {
      check_signals();
      if (timeout_ms < 0) terminal_flush();  // a resize or a stop while waiting
      continue;
    }
    unsigned char b;
    ssize_t n = read(t.key_fd, &b, 1);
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
    term().pushback.push_back(c);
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
    term().pushback.push_back(d);
    return 0x1B;
  }
}

int read_key_raw() {
  Terminal& t = term();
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
    if (t.active && t.small) continue;
    if (scan >= 0) t.pending_scan = scan;
    return key;
  }
}

// A run ended during a key wait outside display mode: the user's modes, and
// the prompt's line ended so that the shell's prompt starts on its own.
void end_key_wait() {
  set_cooked();
  write_all(STDOUT_FILENO, "\n", 1);
}

}  // namespace

int read_key() {
  std::fflush(stdout);
  terminal_flush();
  Terminal& t = term();
  if (t.key_hook) return t.key_hook();
  if (t.pending_scan >= 0) {
    int scan = t.pending_scan;
    t.pending_scan = -1;
    return scan;
  }
  // Outside display mode a terminal is put in raw mode for this one key, and
  // again after a stop and continue.
  bool temporary = !t.active && t.key_fd == STDIN_FILENO && isatty(STDIN_FILENO);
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
  Terminal& t = term();
  t.key_fd = fd;
  t.pushback.clear();
  t.pending_scan = -1;
}

void set_key_hook(std::function<int()> hook) { term().key_hook = std::move(hook); }

}  // namespace qwil
