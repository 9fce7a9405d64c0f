// The terminal as a whole: what standard output is, entering and leaving
// display mode. Its state and what its parts share are in terminal_state.h.
#include "platform/terminal.h"

#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/process.h"
#include "platform/terminal_state.h"

namespace qwil {

namespace terminal_detail {

// Built on the first call and shared by the drawing, key and mode code, so no caller depends on
// the order in which statics are initialised.
Terminal& term() {
  static Terminal t;
  return t;
}

void write_all(int fd, const char* data, size_t n) {
  // write may take only part of the data: with 10 bytes of which 4 go out, the next pass sends the
  // remaining 6. An interrupted or full descriptor is tried again; another error drops the rest
  // silently.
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
}  // namespace terminal_detail

using namespace terminal_detail;

namespace {

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), without
// changing the program's own locale.
std::string locale_charset() {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return "ANSI_X3.4-1968";
  // Copied before freelocale, which may invalidate the returned pointer.
  std::string set = nl_langinfo_l(CODESET, loc);
  freelocale(loc);
  return set;
}

void leave_on_exit() { terminal_leave(); }

}  // namespace

const OutputKind& output_kind() {
  // Checked before the static, so an override is never cached as the real kind. Only the pointer
  // is kept: the object must outlive its use here.
  if (term().output_override) return *term().output_override;
  static const OutputKind real{isatty(STDOUT_FILENO) != 0, locale_charset()};
  return real;
}

void set_output_kind(const OutputKind* kind) { term().output_override = kind; }

std::string display_unavailable() {
  if (!isatty(STDOUT_FILENO)) return "standard output is not a terminal";
  const char* name = std::getenv("TERM");
  if (name == nullptr || *name == '\0') return "TERM is not set";
  if (std::strcmp(name, "dumb") == 0) return "the terminal is \"dumb\"";
  int cols, rows;
  terminal_size(cols, rows);
  // Exactly 80 x 24 passes; 79 x 24 is refused.
  if (cols < kMinCols || rows < kMinRows)
    return "the terminal is " + std::to_string(cols) + " x " + std::to_string(rows) +
           ", under 80 x 24";
  return "";
}

void terminal_enter() {
  Terminal& t = term();
  if (t.active || !isatty(STDOUT_FILENO)) return;
  // Text still buffered by stdio must go out before the switch, or it would land in the picture.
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
  // Makes a second leave harmless, as when the exit hook follows an explicit call.
  if (!t.active) return;
  send_held();
  t.active = false;
  hand_back();
  sigaction(SIGWINCH, &t.old_winch, nullptr);
  sigaction(SIGTSTP, &t.old_tstp, nullptr);
  sigaction(SIGCONT, &t.old_cont, nullptr);
  // Cleared once the old handlers are back, so no noted signal carries over into a later enter.
  g_winch = 0;
  g_tstp = 0;
  g_cont = 0;
  if (t.exit_hook >= 0) remove_exit_hook(t.exit_hook);
  t.exit_hook = -1;
  set_child_hooks({});
}

}  // namespace qwil
