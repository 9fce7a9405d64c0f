// Runs one measured command and reports its wall time and peak memory.
//
//   time_run [--pty] [--out FILE] [--err FILE] [--timeout SECONDS] -- PROG ARG...
//
// Without --pty the command's standard input is /dev/null and its standard
// output goes to FILE (default /dev/null). With --pty it runs on a fresh
// 80 x 25 pseudo-terminal as its controlling terminal, and everything it draws
// is read off the terminal as fast as it comes (kept in FILE when given).
// With --err its standard error goes to FILE (without, it is inherited, or
// the terminal with --pty). A
// command still running after the timeout is killed with its process group.
//
// Prints one line: "wall=SECONDS maxrss_kb=KB status=CODE bytes=DRAWN", the
// peak being getrusage(RUSAGE_CHILDREN) of this wrapper: the largest of the
// command and everything it waited for. CODE is the exit code, 128 + the
// signal for a killed command, or "timeout".
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: time_run [--pty] [--out FILE] [--err FILE] [--timeout SECONDS] -- PROG ARG...\n");
  std::exit(2);
}

// Waits for pid (SIGCHLD is blocked, so it can be waited for with a
// deadline); kills its group when the deadline passes. Returns the wait
// status, or -1 after a timeout.
int wait_until(pid_t pid, double deadline) {
  int status = 0;
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  for (;;) {
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return status;
    if (got < 0 && errno != EINTR) return 0;
    double left = deadline - now();
    if (left <= 0) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(left);
    ts.tv_nsec = static_cast<long>((left - static_cast<double>(ts.tv_sec)) * 1e9);
    sigtimedwait(&chld, nullptr, &ts);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool use_pty = false;
  const char* out_path = "/dev/null";
  const char* err_path = nullptr;
  double timeout = 600;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--pty") {
      use_pty = true;
    } else if (a == "--out" && i + 1 < argc) {
      out_path = argv[++i];
    } else if (a == "--err" && i + 1 < argc) {
      err_path = argv[++i];
    } else if (a == "--timeout" && i + 1 < argc) {
      timeout = std::atof(argv[++i]);
    } else if (a == "--") {
      ++i;
      break;
    } else {
      usage();
    }
  }
  if (i >= argc) usage();
  char** cmd = argv + i;

  int out_fd = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out_fd < 0) {
    std::fprintf(stderr, "time_run: cannot open %s: %s\n", out_path, std::strerror(errno));
    return 2;
  }
  int err_fd = -1;
  if (err_path && (err_fd = open(err_path, O_WRONLY | O_CREAT | O_TRUNC, 0666)) < 0) {
    std::fprintf(stderr, "time_run: cannot open %s: %s\n", err_path, std::strerror(errno));
    return 2;
  }
  if (use_pty && !getenv("TERM")) setenv("TERM", "xterm", 1);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return 2;

  sigset_t chld, old_mask;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &old_mask);

  int master = -1;
  double start = now();
  pid_t pid;
  if (use_pty) {
    struct winsize ws = {25, 80, 0, 0};
    pid = forkpty(&master, nullptr, nullptr, &ws);
  } else {
    pid = fork();
  }
  if (pid < 0) {
    std::perror("time_run: fork");
    return 2;
  }
  if (pid == 0) {
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    if (!use_pty) {
      setpgid(0, 0);
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(out_fd, 1);
    }
    if (err_fd >= 0) {
      dup2(err_fd, 2);
      close(err_fd);
    }
    close(out_fd);
    execvp(cmd[0], cmd);
    int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int child_err = 0;
  ssize_t got;
  while ((got = read(report[0], &child_err, sizeof child_err)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got > 0) {
    std::fprintf(stderr, "time_run: cannot start %s: %s\n", cmd[0], std::strerror(child_err));
    waitpid(pid, nullptr, 0);
    return 2;
  }

  double deadline = start + timeout;
  long long drawn = 0;
  bool timed_out = false;
  if (use_pty) {
    // Drain the terminal until the last writer has gone (EIO on Linux).
    char buf[65536];
    for (;;) {
      double left = deadline - now();
      if (left <= 0) {
        timed_out = true;
        break;
      }
      struct pollfd p = {master, POLLIN, 0};
      int r = poll(&p, 1, static_cast<int>(left * 1000) + 1);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) continue;
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        drawn += n;
        if (std::strcmp(out_path, "/dev/null") != 0) {
          ssize_t ignored = write(out_fd, buf, static_cast<size_t>(n));
          (void)ignored;
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
  }
  int status = wait_until(pid, timed_out ? start : deadline);
  double wall = now() - start;
  if (status == -1) timed_out = true;
  if (master >= 0) close(master);
  close(out_fd);
  if (err_fd >= 0) close(err_fd);

  struct rusage ru;
  getrusage(RUSAGE_CHILDREN, &ru);
  char code[32];
  if (timed_out)
    std::snprintf(code, sizeof code, "timeout");
  else if (WIFEXITED(status))
    std::snprintf(code, sizeof code, "%d", WEXITSTATUS(status));
  else
    std::snprintf(code, sizeof code, "%d", 128 + WTERMSIG(status));
  std::printf("wall=%.6f maxrss_kb=%ld status=%s bytes=%lld\n", wall, ru.ru_maxrss, code, drawn);
  return 0;
}
