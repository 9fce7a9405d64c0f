// Process services on POSIX: environment, error printing, the unpacker start
// without a shell, exit hooks and the signals that end a run cleanly.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/run_folder.h"

extern char** environ;

namespace qwil {

namespace {

// The signals that end a run after its clean-up.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// How long an unpacker may outlive a signal passed on to it.
constexpr long kKillAfterMs = 3000;

// A set holding the ending signals.
sigset_t ending_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  return set;
}

volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_stop = 0;  // Ctrl-Z while a child runs

ChildHooks& child_hooks() {
  static ChildHooks hooks;
  return hooks;
}

// Notes the signal; the code that waits acts on it.
void note_signal(int sig) { g_signal = sig; }

void note_stop(int) { g_stop = 1; }

// True for a regular file we may execute.
bool is_executable_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The first executable name along the absolute entries of path.
std::string search_path(const std::string& name, const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    std::string dir = path.substr(start, colon - start);
    start = colon + 1;
    // Empty, "." and relative entries name the current directory or one
    // below it: a downloaded file must never be run from there.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir.back() == '/' ? dir + name : dir + "/" + name;
    if (is_executable_file(candidate)) return candidate;
  }
  return "";
}

// The program to start: a name with '/' as it stands, else the first
// executable along the absolute PATH entries; "" when there is none. Looked
// up afresh each start: a program put into an earlier PATH directory since
// the last one must win, and the search costs little beside the start itself.
std::string resolve_program(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return name;
  const char* env = get_env("PATH");
  return search_path(name, env ? env : "/usr/local/bin:/usr/bin:/bin");
}

// Calls hook when it is set.
void run_hook(const std::function<void()>& hook) {
  if (hook) hook();
}

// A descriptor that becomes readable when the child ends, or -1.
int child_fd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Ctrl-Z while the child runs: the child's session stops with the run, and
// both go on together after the continue.
void stop_with_child(pid_t pid) {
  g_stop = 0;
  kill(-pid, SIGSTOP);
  run_hook(child_hooks().stopped);
  stop_now();
  g_stop = 0;
  run_hook(child_hooks().resumed);
  kill(-pid, SIGCONT);
}

// Waits for the child to end. Called with the ending signals, SIGTSTP,
// SIGWINCH and SIGCONT blocked; they are let in only while asleep, so none is
// missed between a look at the flags and the sleep. An ending signal, or the
// deadline (a monotonic time in ms, -1 for none) passing, sends SIGTERM or
// the signal to the child's session, and the session is killed when it is
// still there kKillAfterMs later; a stop (Ctrl-Z) moves the deadline by its
// length. Once the child has ended, whatever it left
// running in its process group is killed before it is reaped (its pid cannot
// be taken by another process meanwhile): nothing it started goes on working
// in the folder, or holds what it inherited from the run.
ProgramEnd wait_child(pid_t pid, const sigset_t& waiting_mask, long deadline) {
  const int fd = child_fd(pid);
  bool passed = false;
  long kill_at = -1;
  ProgramEnd end;
  int status = 0;
  bool reaped = false;
  for (;;) {
    siginfo_t info;
    info.si_pid = 0;
    const int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0 && info.si_pid == pid) break;
    if (r < 0 && errno != EINTR) {
      end.error = errno;
      // The child cannot be waited for: end its session and reap it, so that
      // nothing of it goes on working in the folder while the pass undoes.
      if (errno != ECHILD) {
        kill(-pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
      reaped = true;
      status = -1;
      break;
    }
    const int sig = static_cast<int>(g_signal);
    if (sig != 0 && !passed) {
      kill(-pid, sig);
      passed = true;
      kill_at = now_ms() + kKillAfterMs;
    }
    if (!passed && deadline >= 0 && now_ms() >= deadline) {
      kill(-pid, SIGTERM);
      passed = true;
      end.timed_out = true;
      kill_at = now_ms() + kKillAfterMs;
    }
    if (g_stop && !passed) {
      // The time spent stopped is no time the child had.
      const long stopped_at = now_ms();
      stop_with_child(pid);
      if (deadline >= 0) deadline += now_ms() - stopped_at;
    }
    int timeout = fd >= 0 ? -1 : 10;
    if (!passed && deadline >= 0) {
      const long left = deadline - now_ms();
      const int until = left <= 0 ? 0 : static_cast<int>(left < 3600000 ? left : 3600000);
      if (timeout < 0 || until < timeout) timeout = until;
    }
    if (kill_at >= 0) {
      const long left = kill_at - now_ms();
      if (left <= 0) {
        kill(-pid, SIGKILL);
        kill_at = -1;
        continue;
      }
      if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
    }
    struct pollfd pfd = {fd, POLLIN, 0};
    struct timespec ts = {timeout / 1000, (timeout % 1000) * 1000000L};
    int woke = ppoll(fd >= 0 ? &pfd : nullptr, fd >= 0 ? 1 : 0, timeout < 0 ? nullptr : &ts,
                     &waiting_mask);
    if (woke < 0 && errno == EINTR && !g_stop && g_signal == 0) run_hook(child_hooks().woken);
  }
  if (!reaped) {
    kill(-pid, SIGKILL);
    // A reap that fails leaves its end unknown: the run did not work.
    bool lost = false;
    for (int tries = 0;; ++tries) {
      if (waitpid(pid, &status, 0) == pid) break;
      if (errno == EINTR) continue;
      lost = true;
      end.error = errno;
      if (errno == ECHILD || tries >= 3) break;
    }
    if (lost) status = -1;
  }
  if (fd >= 0) close(fd);
  if (status == -1) return end;
  if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
    end.status = 128 + end.signal;
  }
  return end;
}

// The environment of a child: ours, with TMPDIR naming the run's own
// temporary folder when there is one.
std::vector<char*> child_environment(std::string& tmpdir_entry) {
  std::vector<char*> env;
  const std::string& folder = run_folder();
  if (!folder.empty()) tmpdir_entry = "TMPDIR=" + folder;
  for (char** e = environ; e && *e; ++e) {
    if (!tmpdir_entry.empty() && std::strncmp(*e, "TMPDIR=", 7) == 0) continue;
    env.push_back(*e);
  }
  if (!tmpdir_entry.empty()) env.push_back(const_cast<char*>(tmpdir_entry.c_str()));
  env.push_back(nullptr);
  return env;
}

}  // namespace

const char* get_env(const char* name) { return std::getenv(name); }

long now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

void install_handler(int sig, void (*fn)(int), struct sigaction* old) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a waiting call returns and the signal is acted on
  sigaction(sig, &sa, old);
}

void print_error(const char* text) {
  int err = errno;
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", text, std::strerror(err));
}

int run_program(const std::string& name, const std::vector<std::string>& args, bool quiet) {
  const ProgramEnd end = run_program_until(name, args, quiet, 0);
  if (end.status == -1) errno = end.error;
  return end.status;
}

ProgramEnd run_program_until(const std::string& name, const std::vector<std::string>& args, bool quiet,
                             long deadline_ms) {
  ProgramEnd end;
  std::string path = resolve_program(name);
  if (path.empty()) {
    end.error = ENOENT;
    return end;
  }
  // Everything the child needs is built before the fork.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::string tmpdir_entry;
  std::vector<char*> envp = child_environment(tmpdir_entry);

  // An ignored SIGCHLD, inherited from our parent, would let the child's
  // status vanish before we wait for it.
  struct sigaction chld;
  if (sigaction(SIGCHLD, nullptr, &chld) == 0 && chld.sa_handler == SIG_IGN) {
    chld.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &chld, nullptr);
  }
  // posix_spawn starts the child without copying our address space and
  // reports an exec failure as its result; the child gets its own session,
  // stdin (and in quiet mode stdout) on /dev/null, and default signals.
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU,
                  SIGCHLD, SIGWINCH, SIGCONT})
    sigaddset(&defaults, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  std::fflush(nullptr);
  run_hook(child_hooks().before);
  // From before the start to the end of the wait these are only let in while
  // asleep in the wait, so that each is acted on (a signal noted before the
  // start, while the screen was drawn say, is passed on to the child too).
  sigset_t watched = ending_set(), waiting_mask;
  sigaddset(&watched, SIGTSTP);
  sigaddset(&watched, SIGWINCH);
  sigaddset(&watched, SIGCONT);
  sigprocmask(SIG_BLOCK, &watched, &waiting_mask);
  // Ctrl-Z stops the child with the run (it has no terminal to stop it by
  // itself); a stop that is ignored stays ignored.
  struct sigaction old_tstp;
  sigaction(SIGTSTP, nullptr, &old_tstp);
  const bool catch_stop = old_tstp.sa_handler != SIG_IGN;
  if (catch_stop) install_handler(SIGTSTP, note_stop, nullptr);
  g_stop = 0;
  pid_t pid = 0;
  const long deadline = deadline_ms > 0 ? now_ms() + deadline_ms : -1;
  int err = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err == 0) end = wait_child(pid, waiting_mask, deadline);
  if (catch_stop) sigaction(SIGTSTP, &old_tstp, nullptr);
  sigprocmask(SIG_SETMASK, &waiting_mask, nullptr);
  run_hook(child_hooks().after);
  if (err != 0) {
    end.error = err;
    errno = err;
  }
  return end;
}

long open_files_limit() {
  struct rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return -1;
  return static_cast<long>(lim.rlim_cur);
}

void stop_now() {
  struct sigaction mine;
  install_handler(SIGTSTP, SIG_DFL, &mine);
  raise(SIGTSTP);
  sigset_t tstp, held;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, &held);  // a blocked stop happens here
  sigprocmask(SIG_SETMASK, &held, nullptr);
  sigaction(SIGTSTP, &mine, nullptr);
}

void set_child_hooks(ChildHooks hooks) { child_hooks() = std::move(hooks); }

void install_signal_handlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = note_signal;
  sa.sa_mask = ending_set();
  sa.sa_flags = 0;  // no SA_RESTART: a blocking call returns and the signal is acted on
  for (int sig : kEndingSignals) sigaction(sig, &sa, nullptr);
  // A closed pipe on our output ends the run quietly, after its clean-up,
  // like the signals above (it comes from our own writes, so it is never
  // noted while an unpacker runs).
  sigaction(SIGPIPE, &sa, nullptr);
  // A full disk or a file-size limit gives a short write: it may not kill
  // the run before its clean-up.
  install_handler(SIGXFSZ, SIG_IGN, nullptr);
}

int pending_signal() { return static_cast<int>(g_signal); }

void check_signals() {
  int sig = static_cast<int>(g_signal);
  if (sig != 0) end_process(128 + sig);
}

}  // namespace qwil
