// Drawing on a terminal (colours, changed cells only, output held and let go
// in one write) and the key decoder fed through a pipe.
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"

namespace qwil {
namespace {

TEST(Colours, PcAttributesMapToAnsi) {
  struct Case {
    uint8_t attr;
    const char* sgr;
  } cases[] = {{0x07, "\x1b[0;37;40m"}, {0x0D, "\x1b[0;95;40m"}, {0x1F, "\x1b[0;97;44m"},
               {0x4F, "\x1b[0;97;41m"}, {0x5E, "\x1b[0;93;45m"}, {0x06, "\x1b[0;33;40m"},
               {0x31, "\x1b[0;34;46m"}, {0x09, "\x1b[0;94;40m"}, {0x8A, "\x1b[0;92;40;5m"}};
  for (const Case& c : cases) EXPECT_EQ(sgr_for(c.attr), c.sgr) << int(c.attr);
}

TEST(Render, OnlyChangedCellsAndClippedToTheTerminal) {
  console_reset();
  std::vector<uint8_t> shown(kCols * kRows * 2);
  std::string full = render_changes(shown.data(), true, 80, 25);
  EXPECT_EQ(full.rfind("\x1b[1;1H\x1b[0;37;40m", 0), 0u);
  EXPECT_NE(full.find("\x1b[25;1H"), std::string::npos);
  EXPECT_EQ(render_changes(shown.data(), false, 80, 25), "");

  set_window(1, 1, 80, 25);
  move_cursor(10, 3);
  set_attribute(0x1F);
  window_write("\xC9\xCD");
  EXPECT_EQ(render_changes(shown.data(), false, 80, 25), "\x1b[3;10H\x1b[0;97;44m\u2554\u2550");
  EXPECT_EQ(render_changes(shown.data(), false, 80, 25), "");

  move_cursor(70, 22);
  window_write("x");
  move_cursor(5, 22);
  window_write("y");
  EXPECT_EQ(render_changes(shown.data(), false, 60, 20), "");  // both outside 60 x 20
  std::string small = render_changes(shown.data(), true, 60, 20);
  EXPECT_EQ(small.find("\x1b[21;"), std::string::npos);
  EXPECT_EQ(small.find(";61H"), std::string::npos);
  EXPECT_NE(small.find("\x1b[20;1H"), std::string::npos);

  // In another character set each cell goes out as that set's bytes.
  const auto ascii = cp437_glyphs_in("ANSI_X3.4-1968");
  render_changes(shown.data(), true, 80, 25);
  move_cursor(1, 1);
  set_attribute(0x07);
  window_write("\xC9\x82");
  EXPECT_EQ(render_changes(shown.data(), false, 80, 25, ascii), "\x1b[1;1H\x1b[0;37;40m+?");
  console_reset();
}

long monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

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

// Drawing that is only staged waits, so that it goes out with the next write;
// once it has waited 50 ms the next drawing lets it go, even with nothing new
// to draw, so a long run of quiet files does not freeze the picture.
TEST(HeldOutput, StagedDrawingWaitsAndGoesAfter50Ms) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  struct winsize ws = {};
  ws.ws_col = 80;
  ws.ws_row = 25;
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);

  pid_t pid = fork();
  if (pid == 0) {
    // The child draws on the terminal and, after each step, writes a mark
    // straight to it, past what is held, so the order on the terminal shows
    // when the drawing went: [b] staged, [c] staged more within 40 ms ([C]
    // later), [d] staged once more after the wait.
    close(master);
    setsid();
    int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0) _exit(2);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    auto mark = [](const char* m) {
      if (write(STDOUT_FILENO, m, 3) != 3) _exit(3);
    };
    static const OutputKind kind{true, "UTF-8"};
    set_output_kind(&kind);
    console_reset();
    terminal_enter();
    terminal_flush();
    set_window(1, 1, 80, 25);
    move_cursor(1, 1);
    window_write("HELD1");
    const long staged = monotonic_ms();
    terminal_stage();
    mark("[b]");
    usleep(10 * 1000);
    move_cursor(1, 2);
    window_write("MORE2");
    terminal_stage();
    mark(monotonic_ms() - staged < 40 ? "[c]" : "[C]");
    usleep(60 * 1000);
    terminal_stage();
    mark("[d]");
    terminal_leave();
    _exit(0);
  }
  const std::string seen = read_all(master);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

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

class Keys : public ::testing::Test {
 protected:
  int fds[2] = {-1, -1};
  void SetUp() override {
    ASSERT_EQ(pipe(fds), 0);
    set_key_fd(fds[0]);
  }
  void TearDown() override {
    set_key_fd(STDIN_FILENO);
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  void send(const std::string& bytes) { ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
  void end_input() {
    close(fds[1]);
    fds[1] = -1;
  }
  std::vector<int> keys(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(read_key());
    return v;
  }
};

TEST_F(Keys, SequencesBecomeExtendedKeys) {
  send("\x1b[6~\x1b[5~x\x1bOA\x1b[5;5~\x1b[B\x1b[3~\x1bOP\x1b[17~\r\x7f");
  end_input();
  EXPECT_EQ(keys(20), (std::vector<int>{0, 0x51, 0, 0x49, 'x', 0, 0x48, 0, 0x49, 0, 0x50, 0, 0x53, 0,
                                        0x3B, 0, 0x40, 0x0D, 0x08, 0x1B}));
}

TEST_F(Keys, UnknownSequencesAreSwallowedAndEscBeforeOtherBytesIsEsc) {
  send("\x1b[99;1zy\x1bq\x1b\x1b[6~");
  end_input();
  EXPECT_EQ(keys(6), (std::vector<int>{'y', 0x1B, 'q', 0x1B, 0, 0x51}));
}

TEST_F(Keys, EndOfInputIsEscAtOnceAndStaysSo) {
  send("a");
  end_input();
  EXPECT_EQ(keys(4), (std::vector<int>{'a', 0x1B, 0x1B, 0x1B}));
}

TEST_F(Keys, LoneEscIsToldFromASequenceByTime) {
  send("\x1b");  // the writer stays open: only the short wait tells Esc apart
  EXPECT_EQ(read_key(), 0x1B);
  send("\x1b[6~");
  EXPECT_EQ(keys(2), (std::vector<int>{0, 0x51}));
  send("\x1b[");  // a sequence broken off counts as Esc
  EXPECT_EQ(read_key(), 0x1B);
}

TEST_F(Keys, NulByteAndScanCodeFromAPipe) {
  send(std::string("\0\x51z", 3));
  end_input();
  EXPECT_EQ(keys(3), (std::vector<int>{0, 0x51, 'z'}));
}

}  // namespace
}  // namespace qwil
