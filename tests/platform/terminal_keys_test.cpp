// The key decoder, fed through a pipe.
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qwil {
namespace {

// Each test plays the terminal: bytes written to fds[1] come out of read_key, which set_key_fd
// points at fds[0].
class Keys : public ::testing::Test {
 protected:
  int fds[2] = {-1, -1};
  void SetUp() override {
    ASSERT_EQ(pipe(fds), 0);
    set_key_fd(fds[0]);
  }
  void TearDown() override {
    // The decoder's descriptor outlives the test, so it goes back to standard input before the
    // pipe is closed.
    set_key_fd(STDIN_FILENO);
    close(fds[0]);
    // end_input leaves -1 here, which prevents a second close.
    if (fds[1] >= 0) close(fds[1]);
  }
  void send(const std::string& bytes) { ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
  void end_input() {
    close(fds[1]);
    fds[1] = -1;
  }
  // An extended key takes two of the n reads: 0, then its scan code.
  std::vector<int> keys(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(read_key());
    return v;
  }
};

// The modifier in "\x1b[5;5~" is dropped, giving 0, 0x49 like "\x1b[5~". The sent bytes make 19
// codes; the twentieth, 0x1B, is the end of input.
TEST_F(Keys, SequencesBecomeExtendedKeys) {
  send("\x1b[6~\x1b[5~x\x1bOA\x1b[5;5~\x1b[B\x1b[3~\x1bOP\x1b[17~\r\x7f");
  end_input();
  EXPECT_EQ(keys(20), (std::vector<int>{0, 0x51, 0, 0x49, 'x', 0, 0x48, 0, 0x49, 0, 0x50, 0, 0x53, 0,
                                        0x3B, 0, 0x40, 0x0D, 0x08, 0x1B}));
}

TEST_F(Keys, UnknownSequencesAreSwallowedAndEscBeforeOtherBytesIsEsc) {
  // The unknown sequence ends at its final byte z, so y is the first key.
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
  // The explicit length keeps the leading NUL, which would otherwise end the string at once.
  send(std::string("\0\x51z", 3));
  end_input();
  EXPECT_EQ(keys(3), (std::vector<int>{0, 0x51, 'z'}));
}

}  // namespace
}  // namespace qwil
