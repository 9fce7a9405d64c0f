// Process services: environment, unpacker start, error printing, exits and
// signals. An early exit always runs the registered clean-up first.
#pragma once

#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "base/exit.h"  // end_process and the exit hooks, for the run's clean-up

namespace qwil {

// The value of an environment variable, or nullptr.
const char* get_env(const char* name);

// The monotonic clock in milliseconds.
long now_ms();

// Installs fn (or SIG_DFL, SIG_IGN) for sig without SA_RESTART and with an
// empty mask, keeping the old action in old when it is not nullptr.
void install_handler(int sig, void (*fn)(int), struct sigaction* old);

// Writes "text: <strerror(errno)>\n" on the error stream.
void print_error(const char* text);

// Runs program name (searched along PATH, never in the current directory; a
// name holding '/' is a path) with args, no shell, stdin on /dev/null, its own
// session, stdout on /dev/null when quiet. Waits for it. A signal that ends
// the run, noted before its start or meanwhile, is passed on to its session,
// which is killed when it is still there 3 seconds later; Ctrl-Z stops the
// session with the run, and the continue goes on to it. Returns -1 when it
// cannot be found or started, else its exit status (128 + signal when killed).
int run_program(const std::string& name, const std::vector<std::string>& args, bool quiet);

// How a run of a program ended.
struct ProgramEnd {
  int status = -1;         // its exit status (128 + signal when killed); -1 when it did not start
  int signal = 0;          // the signal that ended it, else 0
  bool timed_out = false;  // it outlived its deadline: its session got SIGTERM, then SIGKILL
  int error = 0;           // errno of a start that failed
};
// run_program with a deadline of deadline_ms from the start (none when 0 or
// less), after which the child's session is stopped as for an ending signal.
// Whatever the child leaves running in its process group when it ends is
// killed. The child's TMPDIR names the run's own folder (run_folder.h) when
// one could be made.
ProgramEnd run_program_until(const std::string& name, const std::vector<std::string>& args, bool quiet,
                             long deadline_ms);

// The number of files the process may hold open (its soft RLIMIT_NOFILE,
// which the children inherit); -1 when there is no limit.
long open_files_limit();

// What runs around every child (the display mode hands the terminal over in
// these); any may be empty.
struct ChildHooks {
  std::function<void()> before = nullptr;   // before the start
  std::function<void()> after = nullptr;    // after the end, or after a failed start
  std::function<void()> stopped = nullptr;  // Ctrl-Z: the child is stopped, the run stops next
  std::function<void()> resumed = nullptr;  // after the continue, before the child's
  std::function<void()> woken = nullptr;    // any other signal while waiting (a resize)
};
void set_child_hooks(ChildHooks hooks);
// Stops the process as Ctrl-Z would, whatever its SIGTSTP handler and mask;
// returns after the continue.
void stop_now();

// Installs the handlers of the signals that end a run: SIGINT, SIGTERM,
// SIGHUP, SIGQUIT and SIGPIPE (no SA_RESTART: they only note the signal).
void install_signal_handlers();
// The signal noted and not yet acted on, or 0.
int pending_signal();
// Ends the process with 128 + signal (after the clean-up) when one is pending.
void check_signals();

}  // namespace qwil
