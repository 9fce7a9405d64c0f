// Output held and let go in one write, on a terminal of its own.
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/process.h"

namespace qwil {
namespace {

// Everything the terminal side of master gets until the child's side closes.
std::string read_all(int master) {
  std::string got;
  struct pollfd p = {master, POLLIN, 0};
  char buf[4096];
  while (poll(&p, 1, 5000) > 0) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child's side is closed
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Runs steps in a child on a terminal of its own (80 x 25) in display mode,
// between entering and leaving it, and gives everything the terminal got.
std::string on_terminal(void (*steps)()) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  if (master < 0) return "";
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  struct winsize ws = {};
  ws.ws_col = 80;
  ws.ws_row = 25;
  EXPECT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);

  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    setsid();
    int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0) _exit(2);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    static const OutputKind kind{true, "UTF-8"};
    set_output_kind(&kind);
    console_reset();
    terminal_enter();
    terminal_flush();
    set_window(1, 1, 80, 25);
    steps();
    terminal_leave();
    _exit(0);
  }
  const std::string seen = read_all(master);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return seen;
}

// Writes a mark of three bytes straight to the terminal, past what is held,
// so the order on the terminal shows when the drawing went.
void mark(const char* m) {
  if (write(STDOUT_FILENO, m, 3) != 3) _exit(3);
}

// Drawing that is only staged waits, so that it goes out with the next write;
// once it has waited 50 ms the next drawing lets it go, even with nothing new
// to draw, so a long run of quiet files does not freeze the picture.
TEST(HeldOutput, StagedDrawingWaitsAndGoesAfter50Ms) {
  // [b] staged, [c] staged more within 40 ms ([C] later), [d] staged once
  // more after the wait.
  const std::string seen = on_terminal([] {
    move_cursor(1, 1);
    window_write("HELD1");
    const long staged = now_ms();
    terminal_stage();
    mark("[b]");
    usleep(10 * 1000);
    move_cursor(1, 2);
    window_write("MORE2");
    terminal_stage();
    mark(now_ms() - staged < 40 ? "[c]" : "[C]");
    usleep(60 * 1000);
    terminal_stage();
    mark("[d]");
  });

  const size_t entered = seen.find("\x1b[?1049h"), b = seen.find("[b]"), d = seen.find("[d]");
  const size_t c = std::min(seen.find("[c]"), seen.find("[C]"));
  const size_t held = seen.find("HELD1"), more = seen.find("MORE2");
  ASSERT_NE(entered, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(c, std::string::npos);
  ASSERT_NE(d, std::string::npos);
  EXPECT_LT(entered, b);
  EXPECT_GT(held, b) << "staged drawing went out at once";
  if (seen.find("[c]") != std::string::npos) {  // quick enough for the 10 ms to tell
    EXPECT_GT(held, c) << "held less than 50 ms, yet it went";
    EXPECT_GT(more, c);
  }
  EXPECT_LT(held, d) << "held past 50 ms and still not written";
  EXPECT_LT(more, d);
}

// Something new drawn every few milliseconds (one file after another) does
// not keep the oldest held drawing back: the 50 ms count from when it was
// drawn, not from the latest drawing.
TEST(HeldOutput, SteadyDrawingStillGoesOutAfter50Ms) {
  // [e] follows the first staging that comes at least 52 ms after the first
  // drawing was staged; the first drawing must be on the terminal before it.
  const std::string seen = on_terminal([] {
    long first = -1;
    bool marked = false;
    for (int i = 0; i < 40 && !marked; ++i) {
      move_cursor(1, 1 + i % 20);
      window_write(i == 0 ? "FIRST" : "next" + std::to_string(i));
      const long before = now_ms();
      terminal_stage();
      if (first < 0) first = now_ms();
      if (before - first >= 52) {
        mark("[e]");
        marked = true;
      }
      usleep(5 * 1000);
    }
    if (!marked) mark("[-]");
  });
  const size_t first = seen.find("FIRST"), e = seen.find("[e]");
  ASSERT_NE(e, std::string::npos) << "the drawing loop never got 52 ms past its start";
  EXPECT_LT(first, e) << "a steady stream of drawing held the first of it past 50 ms";
}

}  // namespace
}  // namespace qwil
