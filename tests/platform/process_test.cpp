// Process services: argument split, program search and start, child set-up,
// exit hooks and signals.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/child.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace qwil {
namespace {

using qwil_test::read_bytes;
using qwil_test::run_forked;
using qwil_test::TempDir;
using qwil_test::write_bytes;

// The execute permission matters as much as the text: run_program refuses a file without it, as
// StartFailuresGiveMinusOne shows.
void write_script(const std::string& path, const std::string& body) {
  write_bytes(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
}

// Each test gets a private bin directory on PATH and a log file; PATH is put back.
class RunProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* p = std::getenv("PATH");
    // Kept apart from the text so that TearDown can tell an unset PATH from an empty one and
    // restore either.
    had_path_ = p != nullptr;
    // Copied at once, because the pointer from getenv may no longer be valid after set_path
    // changes the variable.
    old_path_ = p ? p : "";
    ASSERT_EQ(mkdir(bin().c_str(), 0755), 0);
    // The system directories stay reachable because the scripts call tools such as readlink, cut
    // and sleep.
    set_path(bin() + ":/usr/bin:/bin");
    setenv("QWLOG", log().c_str(), 1);
    // Logs every argument on its own line.
    write_script(bin() + "/qwargs", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$QWLOG\"\n");
  }
  void TearDown() override {
    if (had_path_) setenv("PATH", old_path_.c_str(), 1);
    else unsetenv("PATH");
    unsetenv("QWLOG");
  }
  void set_path(const std::string& p) { setenv("PATH", p.c_str(), 1); }
  std::string bin() const { return dir_ / "bin"; }
  // Only a path: the file does not exist until a script writes to it, so its absence shows that no
  // script ran.
  std::string log() const { return dir_ / "log"; }

  TempDir dir_;
  bool had_path_ = false;
  std::string old_path_;
};

TEST_F(RunProgram, FindsProgramOnPathAndPassesEachArgument) {
  TempDir work;
  qwil_test::CwdGuard cwd(work.path());
  int before = 0, after = 0;
  set_child_hooks({.before = [&] { ++before; }, .after = [&] { ++after; }});
  EXPECT_EQ(run_program("qwargs", {"--", "-+", "-)", "./-x.zip", "file_id.diz"}, false), 0);
  set_child_hooks({});
  EXPECT_EQ(read_bytes(log()), "--\n-+\n-)\n./-x.zip\nfile_id.diz\n");
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);

  // A later PATH entry is reached when an earlier one lacks the name.
  set_path("/nonexistent:" + bin());
  EXPECT_EQ(run_program("qwargs", {"a b", "$HOME", ";echo x"}, false), 0);
  EXPECT_EQ(read_bytes(log()), "a b\n$HOME\n;echo x\n");
}

TEST_F(RunProgram, NeverRunsFromTheCurrentDirectory) {
  TempDir work;
  write_script(work / "qwtrap", "echo ran > \"$QWLOG\"\n");
  qwil_test::CwdGuard cwd(work.path());
  for (const char* p : {"", ".", ":", "::/nonexistent", "./", "bin", "../bin"}) {
    set_path(p);
    errno = 0;
    EXPECT_EQ(run_program("qwtrap", {}, false), -1) << "PATH=" << p;
  }
  unsetenv("PATH");
  EXPECT_EQ(run_program("qwtrap", {}, false), -1);
  EXPECT_FALSE(path_exists(log()));

  // A name holding '/' is a path and runs.
  set_path("/nonexistent");
  EXPECT_EQ(run_program("./qwtrap", {}, false), 0);
  EXPECT_EQ(read_bytes(log()), "ran\n");
  EXPECT_EQ(run_program(bin() + "/qwargs", {"z"}, false), 0);
  EXPECT_EQ(read_bytes(log()), "z\n");
}

TEST_F(RunProgram, StartFailuresGiveMinusOne) {
  write_bytes(bin() + "/notexec", "#!/bin/sh\nexit 0\n");
  chmod((bin() + "/notexec").c_str(), 0644);
  write_script(bin() + "/badinterp", "");
  write_bytes(bin() + "/badinterp", "#!/nonexistent/interpreter\n");
  ASSERT_EQ(mkdir((bin() + "/adir").c_str(), 0755), 0);
  int after = 0;
  set_child_hooks({.after = [&] { ++after; }});
  EXPECT_EQ(run_program("notexec", {}, false), -1);
  EXPECT_EQ(run_program("adir", {}, false), -1);
  EXPECT_EQ(run_program("nosuchprogram", {}, false), -1);
  EXPECT_EQ(run_program("", {}, false), -1);
  EXPECT_EQ(after, 0);  // nothing was started
  EXPECT_EQ(run_program("badinterp", {}, false), -1);  // exec itself fails: reported back
  EXPECT_EQ(after, 1);
  set_child_hooks({});
}

// Every start searches PATH in order again: a program that is gone, one put
// into an earlier directory since, or a PATH that changed is seen at once.
TEST_F(RunProgram, LookupFollowsChanges) {
  const std::string other = dir_ / "other";
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  // Each copy has its own exit code, so the result tells which file ran.
  write_script(bin() + "/qwwhich", "exit 1\n");
  write_script(other + "/qwwhich", "exit 2\n");
  set_path(bin() + ":" + other);
  EXPECT_EQ(run_program("qwwhich", {}, false), 1);
  ASSERT_EQ(unlink((bin() + "/qwwhich").c_str()), 0);
  EXPECT_EQ(run_program("qwwhich", {}, false), 2);
  write_script(bin() + "/qwwhich", "exit 4\n");
  EXPECT_EQ(run_program("qwwhich", {}, false), 4);  // the earlier directory wins again
  ASSERT_EQ(unlink((bin() + "/qwwhich").c_str()), 0);
  ASSERT_EQ(unlink((other + "/qwwhich").c_str()), 0);
  EXPECT_EQ(run_program("qwwhich", {}, false), -1);
  write_script(bin() + "/qwwhich", "exit 3\n");
  set_path(other + ":" + bin());
  // The other directory now comes first but no longer holds the program, so the search goes on to
  // the new copy.
  EXPECT_EQ(run_program("qwwhich", {}, false), 3);
}

TEST_F(RunProgram, ExitStatusComesBack) {
  write_script(bin() + "/qwexit", "exit \"$1\"\n");
  // The shell kills itself by its own process number; the sleep is reached only if the signal does
  // not end it.
  write_script(bin() + "/qwkill", "kill -TERM $$\nsleep 5\n");
  EXPECT_EQ(run_program("qwexit", {"0"}, false), 0);
  EXPECT_EQ(run_program("qwexit", {"7"}, false), 7);
  // The highest exit code must stay distinct from the -1 of a failed start.
  EXPECT_EQ(run_program("qwexit", {"255"}, false), 255);
  // A death by signal is reported as the shell does it: SIGTERM is 15, which gives 143.
  EXPECT_EQ(run_program("qwkill", {}, false), 128 + SIGTERM);

  // Started with SIGCHLD ignored, the status must still come back.
  int status = run_forked([] {
    // With SIGCHLD ignored the system discards the status of ended children, and a plain wait
    // would find nothing. The setting is made in a forked child, so it does not reach the other
    // tests.
    signal(SIGCHLD, SIG_IGN);
    _exit(run_program("qwexit", {"7"}, false));
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

// In /proc/PID/stat the command name stands in brackets and may contain blanks, so the script cuts
// at the bracket first. The fourth word after it is then the session number, which equals the
// process number for a session leader.
TEST_F(RunProgram, ChildHasNullInputOwnSessionAndQuietOutput) {
  // Records where fd 0 and 1 lead and whether the child leads its own session.
  write_script(bin() + "/qwfds",
               "i=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1)\n"
               "set -- $(cut -d')' -f2 /proc/$$/stat)\n"
               "{ echo \"$i\"; echo \"$o\"; [ \"$4\" = $$ ] && echo leader; } > \"$QWLOG\"\n"
               "echo to-stdout\n");
  int status = run_forked([&] {
    // Our stdout goes to a file, so the child's output shows where it went.
    FILE* f = freopen((dir_ / "stdout").c_str(), "w", stdout);
    if (!f) _exit(90);
    // The log is read right after each run, because the next run overwrites it.
    int quiet = run_program("qwfds", {}, true);
    std::string quiet_log = read_bytes(log());
    int loud = run_program("qwfds", {}, false);
    std::string loud_log = read_bytes(log());
    fflush(stdout);
    if (quiet != 0 || loud != 0) _exit(91);
    if (quiet_log != "/dev/null\n/dev/null\nleader\n") _exit(92);
    // Where the output leads is not compared for the loud run, since it is the path of a scratch
    // file. The null input and the own session must hold in both modes.
    if (loud_log.rfind("/dev/null\n", 0) != 0 || loud_log.find("leader") == std::string::npos) _exit(93);
    _exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_bytes(dir_ / "stdout"), "to-stdout\n");  // once: the quiet run wrote nowhere
}

TEST_F(RunProgram, SignalWhileWaitingIsPassedOnThenEnds) {
  // The exec makes the sleep take over the shell's process number, so a signal passed to the child
  // reaches the sleep itself.
  write_script(bin() + "/qwslow", "echo started > \"$QWLOG\"\nexec sleep 10\n");
  std::string hook_log = dir_ / "hook";
  // Forked by hand because the parent needs the process number to send the signal while the child
  // still runs.
  pid_t pid = fork();
  if (pid == 0) {
    install_signal_handlers();
    add_exit_hook([&] { write_bytes(hook_log, "cleaned"); });
    int r = run_program("qwslow", {}, false);
    // run_program does not end the process itself: it returns the program's status, and
    // check_signals then acts on the noted signal and runs the hook.
    if (r != 128 + SIGTERM) _exit(90);
    check_signals();
    _exit(91);
  }
  auto start = std::chrono::steady_clock::now();
  // The log file shows that the script has begun. The time limit keeps a failed start from hanging
  // the test.
  while (!path_exists(log()) && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Gives the shell time to go from writing the log to the sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(read_bytes(hook_log), "cleaned");
  // The program would sleep for 10 s, so ending in under 5 s means that the signal was passed on
  // and not merely noticed afterwards.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(RunProgram, SignalNotedBeforeTheStartIsPassedOn) {
  write_script(bin() + "/qwslow", "exec sleep 10\n");
  auto start = std::chrono::steady_clock::now();
  int status = run_forked([] {
    install_signal_handlers();
    // The signal arrives when there is no program yet to pass it to, so run_program must look for
    // one already noted or it would wait out the full sleep.
    raise(SIGTERM);
    _exit(run_program("qwslow", {}, false) == 128 + SIGTERM ? 0 : 90);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A hook that writes c into fd.
std::function<void()> mark(int fd, char c) {
  return [fd, c] { (void)!write(fd, &c, 1); };
}

// Waits up to 5 s for the file to appear.
bool wait_for_file(const std::string& path) {
  auto start = std::chrono::steady_clock::now();
  while (!path_exists(path)) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The state letter of a process (R, S, T, Z...), or '-' when it is gone.
char process_state(pid_t pid) {
  std::string stat = read_bytes("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '-' : stat[paren + 2];
}

// True once the process is gone or a zombie, within 5 s.
bool wait_gone(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    char st = process_state(pid);
    if (st == '-' || st == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// An unpacker that ignores every signal it can: the signal goes to its whole
// session (its own child too), and 3 seconds later the session is killed.
TEST_F(RunProgram, UnpackerIgnoringSignalsIsKilledAfterThreeSeconds) {
  write_script(bin() + "/qwdeaf",
               "trap '' TERM INT HUP QUIT\n"
               "sleep 30 & echo $! > \"$QWLOG.sleep\"\n"
               "echo $$ > \"$QWLOG\"\n"
               "while :; do wait; done\n");
  pid_t pid = fork();
  if (pid == 0) {
    install_signal_handlers();
    int r = run_program("qwdeaf", {}, false);
    if (r != 128 + SIGKILL) _exit(90);
    check_signals();
    _exit(91);
  }
  ASSERT_TRUE(wait_for_file(log()));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const pid_t unpacker = std::stoi(read_bytes(log()));
  // Whatever the outcome, nothing of the unpacker's session is left behind.
  struct KillSession {
    pid_t leader;
    ~KillSession() { kill(-leader, SIGKILL); }
  } cleanup{unpacker};
  auto start = std::chrono::steady_clock::now();
  kill(pid, SIGQUIT);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(8)) {
      kill(pid, SIGKILL);  // the run waits for its unpacker forever
      waitpid(pid, &status, 0);
      FAIL() << "the run did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGQUIT);
  EXPECT_GE(took, std::chrono::milliseconds(2900));
  EXPECT_LT(took, std::chrono::seconds(6));
  EXPECT_TRUE(wait_gone(std::stoi(read_bytes(log() + ".sleep")))) << "the unpacker's own child lives on";
}

// Ctrl-Z while an unpacker runs stops it with the run at once; the continue
// goes on to it; a resize wakes the wait without ending it.
TEST_F(RunProgram, StopAndContinueGoOnToTheUnpacker) {
  const std::string go = dir_ / "go";
  write_script(bin() + "/qwwait", "echo $$ > \"$QWLOG\"\nwhile [ ! -e \"$1\" ]; do sleep 0.02; done\n");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);  // a group with a parent outside it: a stop is not ignored
    close(fds[0]);
    install_signal_handlers();
    signal(SIGWINCH, [](int) {});
    set_child_hooks({.stopped = mark(fds[1], 's'), .resumed = mark(fds[1], 'r'), .woken = mark(fds[1], 'w')});
    _exit(run_program("qwwait", {go}, false));
  }
  close(fds[1]);
  ASSERT_TRUE(wait_for_file(log()));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const pid_t child = std::stoi(read_bytes(log()));
  kill(pid, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  EXPECT_TRUE(WIFSTOPPED(status));
  // The stop was sent before the run stopped; it lands when the child next runs.
  for (int i = 0; i < 100 && process_state(child) != 'T'; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(process_state(child), 'T');
  kill(pid, SIGCONT);
  for (int i = 0; i < 100 && process_state(child) == 'T'; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(process_state(child), 'T');
  kill(pid, SIGWINCH);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  write_bytes(go, "");
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string order;
  char c;
  while (read(fds[0], &c, 1) == 1) order += c;
  close(fds[0]);
  EXPECT_EQ(order.substr(0, 2), "sr");
  EXPECT_NE(order.find('w', 2), std::string::npos);
}

// Hooks write into a pipe so the parent sees their order.
std::string run_with_hooks(const std::function<void(int)>& body, int& exit_code) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  // The child has ended before the first read, so whatever the hooks write must fit in the pipe's
  // buffer; a few letters do.
  int status = run_forked([&] {
    close(fds[0]);
    body(fds[1]);
    _exit(99);  // body must not come back
  });
  // Without this the parent would itself keep the writing end open, and the loop below would never
  // see the end of the data.
  close(fds[1]);
  std::string out;
  char c;
  while (read(fds[0], &c, 1) == 1) out += c;
  close(fds[0]);
  exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST(EndProcess, HooksRunNewestFirstOnce) {
  int code = 0;
  std::string order = run_with_hooks(
      [](int fd) {
        add_exit_hook(mark(fd, 'a'));
        int b = add_exit_hook(mark(fd, 'b'));
        add_exit_hook(mark(fd, 'c'));
        // The number from add_exit_hook takes out just that hook; the newest-first order of the
        // others stays, which gives "ca".
        remove_exit_hook(b);
        end_process(3);
      },
      code);
  EXPECT_EQ(order, "ca");
  EXPECT_EQ(code, 3);

  // A hook that ends the process itself: the rest run once, no loop.
  order = run_with_hooks(
      [](int fd) {
        add_exit_hook(mark(fd, 'a'));
        add_exit_hook([fd] {
          mark(fd, 'x')();
          // The nested call carries on with the hooks not yet run, so the order is c, x, a. Its
          // exit code 9 replaces the 1 of the outer call.
          end_process(9);
        });
        add_exit_hook(mark(fd, 'c'));
        end_process(1);
      },
      code);
  EXPECT_EQ(order, "cxa");
  EXPECT_EQ(code, 9);
}

TEST(EndProcess, PendingSignalEndsWith128PlusSignal) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    int code = 0;
    std::string order = run_with_hooks(
        [sig](int fd) {
          install_signal_handlers();
          add_exit_hook(mark(fd, 'h'));
          check_signals();  // nothing pending: goes on
          mark(fd, '-')();
          raise(sig);
          if (pending_signal() != sig) _exit(98);
          check_signals();
        },
        code);
    EXPECT_EQ(order, "-h") << sig;
    EXPECT_EQ(code, 128 + sig) << sig;
  }
}

TEST(PrintError, TextThenSystemMessage) {
  testing::internal::CaptureStderr();
  // Set right before the call, since any library call in between could change errno.
  errno = ENOENT;
  print_error("chdir");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "chdir: No such file or directory\n");
}

TEST(GetEnv, ExactName) {
  setenv("QWIL_TEST_VAR", "v1", 1);
  ASSERT_NE(get_env("QWIL_TEST_VAR"), nullptr);
  EXPECT_STREQ(get_env("QWIL_TEST_VAR"), "v1");
  // Names are case-sensitive: a lower-case spelling does not find the variable.
  EXPECT_EQ(get_env("qwil_test_var"), nullptr);
  unsetenv("QWIL_TEST_VAR");
  EXPECT_EQ(get_env("QWIL_TEST_VAR"), nullptr);
}

}  // namespace
}  // namespace qwil
