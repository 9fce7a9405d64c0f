// Text-mode files: CR LF on disk, Ctrl-Z the end, whole blocks, short writes
// on a full disk, and opens that never wait or write through a link.
#include "platform/text_handles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/child.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace qwil {
namespace {

using qwil_test::read_bytes;
using qwil_test::TempDir;
using qwil_test::write_bytes;

TEST(TextFiles, ByteForByte) {
  TempDir d;
  std::string f = d / "text.txt";
  write_bytes(f, "old content that must go away");
  int h = create_text(f);
  ASSERT_GE(h, 0);
  EXPECT_EQ(write_file(h, "a\nb\n\nc", 6), 6);
  EXPECT_EQ(write_file(h, "", 0), 0);
  char buf[16];
  EXPECT_EQ(read_file(h, buf, sizeof buf), -1);  // write-only handle
  EXPECT_EQ(close_file(h), 0);
  EXPECT_EQ(read_bytes(f), "a\r\nb\r\n\r\nc");
  EXPECT_EQ(write_file(h, "x", 1), -1);  // closed handle
  EXPECT_EQ(close_file(h), -1);

  write_bytes(f, "x\r\ny\x1Az\r\n");
  h = open_text(f);
  ASSERT_GE(h, 0);
  EXPECT_EQ(read_file(h, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "x\ny");
  EXPECT_EQ(read_file(h, buf, sizeof buf), 0);
  EXPECT_EQ(write_file(h, "x", 1), -1);  // read-only handle
  EXPECT_EQ(close_file(h), 0);
  EXPECT_EQ(open_text(d / "missing.txt"), -1);
}

// A file made only once it differs from the old one, over an old file of
// several blocks written in pieces of another size: the same bytes make no
// file; a difference in a later block, or a shorter text made into a file at
// the end, gives exactly the bytes written, the compared ones copied.
TEST(TextFiles, MadeOnlyWhenItDiffersFromTheOldFile) {
  TempDir d;
  std::string text;
  for (int i = 0; text.size() < 200000; ++i) text += "entry " + std::to_string(i) + " of the old file\n";
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string old = d / "old.ion", made = d / "new.ion";
  write_bytes(old, crlf);
  struct Case {
    const char* what;
    std::string written;
    bool file;
  } cases[] = {
      {"the same", text, false},
      {"a later block differs", text.substr(0, 150000) + "CHANGED" + text.substr(150007), true},
      {"a line added", text + "new.zip A new line\n", true},
      {"shorter", text.substr(0, 123457), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(made.c_str());
    const int o = open_text_regular(old);
    ASSERT_GE(o, 0);
    const int h = create_text_unless_same(made, o);
    ASSERT_GE(h, 0);
    for (size_t at = 0; at < c.written.size(); at += 4094) {
      // Watched from halfway: what was written before is read back.
      if (at / 4094 == c.written.size() / 4094 / 2) watch_written(h);
      const size_t n = std::min<size_t>(4094, c.written.size() - at);
      ASSERT_EQ(write_file(h, c.written.data() + at, n), static_cast<long>(n));
    }
    const size_t on_disk = c.written.size() + static_cast<size_t>(std::count(c.written.begin(), c.written.end(), '\n'));
    EXPECT_EQ(text_bytes_written(h), on_disk);
    EXPECT_EQ(text_file_made(h), c.file && std::string(c.what) != "shorter");
    if (c.file) {
      ASSERT_EQ(make_text_file(h), 0);
      EXPECT_EQ(written_intact(h, made), 1);
    }
    ASSERT_EQ(close_file(h), 0);
    close_file(o);
    std::string want;
    for (char ch : c.written) want += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    if (c.file)
      EXPECT_EQ(read_bytes(made), want);
    else
      EXPECT_NE(access(made.c_str(), F_OK), 0);
  }
}

TEST(TextFiles, LargeRoundTripAcrossBlocks) {
  TempDir d;
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += "line " + std::to_string(i) + (i % 7 ? "\n" : "\n\n");
  std::string f = d / "big.txt";
  int h = create_text(f);
  ASSERT_GE(h, 0);
  ASSERT_EQ(write_file(h, text.data(), text.size()), static_cast<long>(text.size()));
  ASSERT_EQ(close_file(h), 0);
  std::string disk = read_bytes(f);
  std::string expect_disk;
  for (char c : text) expect_disk += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_EQ(disk, expect_disk);

  // CRs straddling every block edge, read back in odd slices.
  std::string raw(200000, 'a');
  for (size_t i = 1000; i < raw.size(); i += 4093) raw[i] = '\r';
  raw[65535] = '\r';
  raw[65536] = '\r';
  raw[131072] = '\r';
  write_bytes(f, raw + "\x1A" + "tail");
  std::string want;
  for (char c : raw)
    if (c != '\r') want += c;
  for (size_t slice : {size_t(1), size_t(4095), size_t(70000), size_t(1 << 20)}) {
    int r = open_text(f);
    ASSERT_GE(r, 0);
    std::string got;
    std::vector<char> buf(slice);
    long n;
    while ((n = read_file(r, buf.data(), slice)) > 0) got.append(buf.data(), static_cast<size_t>(n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(got, want) << "slice " << slice;
    close_file(r);
  }
}

TEST(TextFiles, ShortWriteWhenFileSizeLimitHit) {
  TempDir d;
  std::string f = d / "full.txt";
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "entry\n";
  int status = qwil_test::run_forked([&] {
    install_signal_handlers();  // ignores SIGXFSZ
    struct rlimit lim = {4000, 4000};
    setrlimit(RLIMIT_FSIZE, &lim);
    int h = create_text(f);
    if (h < 0) _exit(90);
    long n = write_file(h, text.data(), text.size());
    close_file(h);
    // Whole text bytes only: each counted LF made it as CR LF.
    size_t lfs = 0;
    for (long i = 0; i < n; ++i) lfs += text[static_cast<size_t>(i)] == '\n';
    std::string disk = read_bytes(f);
    if (n < 0 || n >= static_cast<long>(text.size())) _exit(91);
    if (disk.size() < static_cast<size_t>(n) + lfs || disk.size() > 4000) _exit(92);
    _exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TextFiles, RegularOpenRefusesLinksFifosDirectories) {
  TempDir d;
  write_bytes(d / "real.diz", "text\r\n");
  ASSERT_EQ(symlink("real.diz", (d / "link.diz").c_str()), 0);
  ASSERT_EQ(mkfifo((d / "fifo.diz").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((d / "dir.diz").c_str(), 0755), 0);

  int h = open_text_regular(d / "real.diz");
  ASSERT_GE(h, 0);
  char buf[16];
  EXPECT_EQ(read_file(h, buf, sizeof buf), 5);  // blocking reads work after the check
  close_file(h);
  EXPECT_EQ(open_text_regular(d / "link.diz"), -1);
  EXPECT_EQ(open_text_regular(d / "fifo.diz"), -1);  // returns at once, no writer needed
  EXPECT_EQ(open_text_regular(d / "dir.diz"), -1);
  EXPECT_EQ(open_text_regular(d / "none.diz"), -1);
}

// Every file the program reads (its configuration and help among them) is
// opened without waiting: a FIFO under the name is refused at once, as is a
// directory; a link to a regular file is read.
TEST(TextFiles, PlainOpenNeverWaitsOnAFifo) {
  TempDir d;
  write_bytes(d / "real.ini", "key=1\n");
  ASSERT_EQ(symlink("real.ini", (d / "link.ini").c_str()), 0);
  ASSERT_EQ(mkfifo((d / "qwil.ini").c_str(), 0644), 0);
  ASSERT_EQ(symlink("qwil.ini", (d / "fifolink.ini").c_str()), 0);
  ASSERT_EQ(mkdir((d / "dir.ini").c_str(), 0755), 0);
  const int status = qwil_test::run_forked([&] {
    alarm(5);  // a blocking open ends the child with SIGALRM
    if (open_text(d / "qwil.ini") != -1 || open_text(d / "fifolink.ini") != -1) _exit(1);
    if (open_text(d / "dir.ini") != -1) _exit(2);
    const int h = open_text(d / "link.ini");
    char buf[16];
    if (h < 0 || read_file(h, buf, sizeof buf) != 6) _exit(3);
    // The plain descriptor the archive reader takes: the same refusals, and the size.
    uint64_t size = 0;
    if (open_regular_file(d / "qwil.ini", size) != -1 || errno != EINVAL) _exit(4);
    if (open_regular_file(d / "dir.ini", size) != -1 || errno != EISDIR) _exit(5);
    const int fd = open_regular_file(d / "link.ini", size);
    if (fd < 0 || size != 6 || read(fd, buf, sizeof buf) != 6) _exit(6);
    _exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status)) << "open_text blocked on a FIFO";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TextFiles, CreateNeverWritesThroughALink) {
  TempDir d;
  write_bytes(d / "victim", "keep");
  ASSERT_EQ(symlink("victim", (d / "descript.ion").c_str()), 0);
  EXPECT_EQ(create_text(d / "descript.ion"), -1);
  EXPECT_EQ(read_bytes(d / "victim"), "keep");
  ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(create_text(d / "fifo"), -1);
}

}  // namespace
}  // namespace qwil
