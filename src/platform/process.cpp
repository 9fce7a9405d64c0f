// Process services on POSIX: environment, error printing, the unpacker start
// without a shell, exit hooks and the signals that end a run cleanly.
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>

extern char** environ;

namespace qwil {

namespace {

// The signals that end a run after its clean-up.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A set holding the ending signals.
sigset_t ending_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  return set;
}

volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_child = 0;  // pid of the running child, 0 when none

// The hook run before a child starts.
std::function<void()>& before_hook() {
  static std::function<void()> hook;
  return hook;
}

// The hook run after a child has ended.
std::function<void()>& after_hook() {
  static std::function<void()> hook;
  return hook;
}

struct ExitHook {
  int id;
  std::function<void()> fn;
};

// Registered clean-ups, oldest first.
std::vector<ExitHook>& exit_hooks() {
  static std::vector<ExitHook> hooks;
  return hooks;
}

// Notes the signal and passes it on to a running child.
void note_signal(int sig) {
  int saved = errno;
  g_signal = sig;
  pid_t child = static_cast<pid_t>(g_child);
  if (child > 0) kill(child, sig);
  errno = saved;
}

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

// Waits for the child to end, going on through interruptions.
int wait_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Calls hook when it is set.
void run_hook(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

const char* get_env(const char* name) { return std::getenv(name); }

void print_error(const char* text) {
  int err = errno;
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", text, std::strerror(err));
}

std::vector<std::string> unpacker_args(const std::string& opt, const std::string& archive,
                                       const std::string& desc_name) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < opt.size()) {
    size_t blank = opt.find(' ', i);
    if (blank == std::string::npos) blank = opt.size();
    if (blank > i) args.push_back(opt.substr(i, blank - i));
    i = blank + 1;
  }
  args.push_back(!archive.empty() && archive[0] == '-' ? "./" + archive : archive);
  args.push_back(desc_name);
  return args;
}

int run_program(const std::string& name, const std::vector<std::string>& args, bool quiet) {
  std::string path = resolve_program(name);
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  // Everything the child needs is built before the fork.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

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
  run_hook(before_hook());
  // A signal between the start and noting the child would not be passed on:
  // hold them until the child is known.
  sigset_t stop = ending_set(), old;
  sigprocmask(SIG_BLOCK, &stop, &old);
  pid_t pid = 0;
  int err = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    sigprocmask(SIG_SETMASK, &old, nullptr);
    run_hook(after_hook());
    errno = err;
    return -1;
  }
  g_child = pid;
  // One noted before the start (while the screen was drawn, say) is passed
  // on too: the run ends at its next check, so the child's work is wasted.
  if (g_signal != 0) kill(pid, static_cast<int>(g_signal));
  sigprocmask(SIG_SETMASK, &old, nullptr);
  int status = wait_child(pid);
  g_child = 0;
  run_hook(after_hook());
  return status;
}

void set_child_hooks(std::function<void()> before, std::function<void()> after) {
  before_hook() = std::move(before);
  after_hook() = std::move(after);
}

int add_exit_hook(std::function<void()> hook) {
  static int next_id = 0;
  exit_hooks().push_back({++next_id, std::move(hook)});
  return next_id;
}

void remove_exit_hook(int id) {
  auto& hooks = exit_hooks();
  for (auto it = hooks.begin(); it != hooks.end(); ++it) {
    if (it->id == id) {
      hooks.erase(it);
      return;
    }
  }
}

void end_process(int code) {
  // Each hook is taken off before it runs, so a hook that ends the process
  // itself only runs the ones left.
  auto& hooks = exit_hooks();
  while (!hooks.empty()) {
    std::function<void()> fn = std::move(hooks.back().fn);
    hooks.pop_back();
    if (fn) fn();
  }
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

void install_signal_handlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = note_signal;
  sa.sa_mask = ending_set();
  sa.sa_flags = 0;  // no SA_RESTART: a blocking call returns and the signal is acted on
  for (int sig : kEndingSignals) sigaction(sig, &sa, nullptr);
  // A full disk or a file-size limit gives a short write, a closed pipe an
  // error: neither may kill the run before its clean-up.
  struct sigaction ign;
  std::memset(&ign, 0, sizeof ign);
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGXFSZ, &ign, nullptr);
  sigaction(SIGPIPE, &ign, nullptr);
}

int pending_signal() { return static_cast<int>(g_signal); }

void check_signals() {
  int sig = static_cast<int>(g_signal);
  if (sig != 0) end_process(128 + sig);
}

}  // namespace qwil
