// The destination file's output buffer: what stays pending, when a block is
// written, the final call's result, CR LF on disk, and a real disk-full end.
#include "descfile/output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "base/settings.h"
#include "support/file_bytes.h"
#include "support/temp_dir_test.h"

namespace {

using qwil::put_output;

class Output : public qwil_test::InTempDir {
 protected:
  Output() : InTempDir("qwout") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(InTempDir::SetUp());
    path_ = dir_ + "/descript.ion";
    qwil::set_defaults(qwil::settings);
    qwil::discard_output();
    handle_ = qwil::create_text(path_);
    ASSERT_GE(handle_, 0);
  }
  void TearDown() override {
    if (handle_ >= 0) qwil::close_file(handle_);
    qwil::discard_output();
  }
  // Queues text; returns how many bytes the file holds afterwards.
  size_t put(const std::string& text) {
    put_output(handle_, &text);
    return disk().size();
  }
  std::string disk() const { return qwil_test::read_bytes(path_); }

  std::string path_;
  int handle_ = -1;
};

TEST_F(Output, TextsStayPendingUntilTheNextDoesNotFit) {
  const std::string a(2000, 'a'), b(2000, 'b'), c(2000, 'c');
  EXPECT_EQ(put(a), 0u);
  EXPECT_EQ(put(b), 0u);
  EXPECT_EQ(put(c), 4000u);  // 4000 + 2000 is not less than 4095: the pending block goes
  EXPECT_EQ(qwil::out_buffer.text, c);
  EXPECT_EQ(put_output(handle_, nullptr), 1);
  EXPECT_EQ(disk(), a + b + c);
  EXPECT_EQ(qwil::out_buffer.written, 0);
}

TEST_F(Output, PendingLimitIs4094Characters) {
  EXPECT_EQ(put(std::string(4000, 'p')), 0u);
  EXPECT_EQ(put(std::string(94, 'q')), 0u);  // 4094 pending
  EXPECT_EQ(qwil::out_buffer.text.size(), 4094u);
  EXPECT_EQ(put(std::string(1, 'r')), 4094u);
  qwil::discard_output();
  EXPECT_EQ(put(std::string(4000, 's')), 4094u);  // nothing pending: nothing more written
  EXPECT_EQ(put(std::string(95, 't')), 8094u);    // 4000 + 95: the block is written first
}

TEST_F(Output, FinalCallTellsWhetherTheFileReceivedAnything) {
  EXPECT_EQ(put_output(handle_, nullptr), 0);  // nothing ever handed over
  EXPECT_EQ(disk(), "");
  put("a.zip x\n");
  EXPECT_EQ(put_output(handle_, nullptr), 1);
  EXPECT_EQ(put_output(handle_, nullptr), 0);  // the flag is back at 0 for the next file
  // A block written before the final call counts, the flag is set meanwhile.
  put(std::string(4000, 'x'));
  put(std::string(200, 'y'));
  EXPECT_EQ(qwil::out_buffer.written, 1);
  EXPECT_EQ(put_output(handle_, nullptr), 1);
  EXPECT_EQ(qwil::out_buffer.written, 0);
}

TEST_F(Output, LineEndsReachTheDiskAsCrLf) {
  put("a.zip Fine\xFFtool\n");
  put("b.zip \xFF\n");
  put_output(handle_, nullptr);
  EXPECT_EQ(disk(), "a.zip Fine\xFFtool\r\nb.zip \xFF\r\n");
}

TEST_F(Output, DiscardForgetsPendingText) {
  put("lost.zip x\n");
  qwil::discard_output();
  EXPECT_EQ(put_output(handle_, nullptr), 0);
  EXPECT_EQ(disk(), "");
}

TEST_F(Output, LongTextGoesWholeInBlocksOfAtMost4094) {
  std::string text;
  for (int i = 0; text.size() < 10000; ++i) text += "line " + std::to_string(i) + "\n";
  put("head\n");
  const size_t after = put(text);
  EXPECT_GT(after, 0u);
  EXPECT_LE(qwil::out_buffer.text.size(), 4094u);
  EXPECT_EQ(put_output(handle_, nullptr), 1);
  std::string expected;
  for (char ch : "head\n" + text) {
    if (ch == '\n') expected += '\r';
    expected += ch;
  }
  EXPECT_EQ(disk(), expected);
}

TEST_F(Output, ShortWriteEndsWithCode1AndTheMessage) {
  // 100 characters a line, 101 bytes on disk: blocks of 40 lines, 4040 bytes.
  const std::string line = std::string(99, 'd') + "\n";
  constexpr rlim_t kLimit = 10000;
  auto fill_until_full = [&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {kLimit, kLimit};
    setrlimit(RLIMIT_FSIZE, &lim);
    for (int i = 0; i < 1000; ++i) put_output(handle_, &line);
    put_output(handle_, nullptr);
  };
  EXPECT_EXIT(fill_until_full(), ::testing::ExitedWithCode(1),
              "^Couldn't write destination file \\(probably DESCRIPT\\.ION\\)\\. Disk full \\?: File too large\n$");
  // Two whole blocks and as much of the third as the limit let through.
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += std::string(99, 'd') + "\r\n";
  expected.resize(kLimit);
  EXPECT_EQ(disk(), expected);

  // Quiet: the same end, no message.
  ASSERT_EQ(qwil::close_file(handle_), 0);
  handle_ = qwil::create_text(path_);
  qwil::settings.quiet = 1;
  EXPECT_EXIT(fill_until_full(), ::testing::ExitedWithCode(1), "^$");
}

}  // namespace
