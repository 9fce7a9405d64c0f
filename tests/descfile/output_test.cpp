// The destination file's output buffer: what stays pending, when a block is
// written, the final call's result, CR LF on disk, and a real disk-full end.
// Then the commit of the new file at the end of a pass, step by step through
// the file services' double: the order of its steps, and a failure or a
// change of the folder at each of them.
#include "descfile/output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "base/settings.h"
#include "run/directory_pass.h"
#include "support/child.h"
#include "support/file_bytes.h"
#include "support/file_services_double.h"
#include "support/temp_dir.h"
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

// The pass over a folder with one file to describe, which needs no
// unpacker: what the commit does is all that happens to the folder.
class Commit : public ::testing::Test {
 protected:
  using Call = qwil_test::FileServicesDouble::Call;
  using Names = std::vector<std::string>;

  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    write_bytes("readme.txt", "text");
    qwil::set_defaults(qwil::settings);
  }
  static void write_bytes(const std::string& name, const std::string& bytes) {
    qwil_test::write_bytes(name, bytes);
  }
  static std::string read_bytes(const std::string& name) { return qwil_test::read_bytes(name); }
  // An old destination file with attributes of its own.
  void old_file() {
    write_bytes("descript.ion", kOld);
    ASSERT_EQ(qwil::set_attributes("descript.ion", 0x21), 0);
  }
  uint16_t attributes(const std::string& name) const {
    uint16_t attr = 0;
    EXPECT_EQ(qwil::get_attributes(name, attr), 0);
    return attr;
  }
  Names names() const {
    Names out;
    for (const auto& e : std::filesystem::directory_iterator(temp_.path()))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Runs the pass in a child with the double set up by arrange.
  qwil_test::ChildResult pass(const std::function<void(qwil_test::FileServicesDouble&)>& arrange) {
    return qwil_test::run_in_child([&] {
      qwil_test::FileServicesDouble double_;
      arrange(double_);
      qwil::describe_directory({"*.txt"});
    });
  }

  static constexpr char kOld[] = "old.zip Kept\r\n";
  static constexpr char kNew[] = "old.zip Kept\r\nreadme.txt \xFF\r\n";
  qwil_test::TempDir temp_{"qwcommit"};
  qwil_test::CwdGuard cwd_{temp_.path()};
};

// The new file and its attributes reach the disk before its name does; the
// folder is flushed once, after the rename.
TEST_F(Commit, FileFlushedBeforeItsRenameAndTheFolderAfter) {
  for (bool with_old : {true, false}) {
    SCOPED_TRACE(with_old ? "over an old file" : "a new file");
    if (with_old) old_file();
    std::vector<Call> calls;
    qwil_test::ChildResult r = qwil_test::run_in_child([&] {
      qwil_test::FileServicesDouble double_;
      qwil::describe_directory({"*.txt"});
      // The calls the commit made, one letter each, last on the output.
      std::string seen;
      for (Call c : double_.calls())
        if (c != Call::Write) seen += static_cast<char>('a' + c);
      std::fputs(seen.c_str(), stdout);
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string want;
    for (Call c : with_old ? std::vector<Call>{Call::CreateExclusive, Call::CopyAttributes, Call::Sync, Call::Close,
                                               Call::NamesFile, Call::RenameOver, Call::SyncDirectory, Call::Close}
                           : std::vector<Call>{Call::CreateExclusive, Call::SetNewFileAttributes, Call::Sync,
                                               Call::Close, Call::RenameFile, Call::SyncDirectory})
      want += static_cast<char>('a' + c);
    ASSERT_GE(r.out.size(), want.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - want.size()), want) << r.out;
    EXPECT_EQ(read_bytes("descript.ion"), with_old ? kNew : "readme.txt \xFF\r\n");
    EXPECT_EQ(attributes("descript.ion"), with_old ? 0x21 : 0x22);
    std::filesystem::remove("descript.ion");
  }
}

// A step of the commit that fails before the rename: exit code 1 with its
// message, the old file (or none) as it was, and nothing else left.
TEST_F(Commit, FailureBeforeTheRenameLeavesTheFolderAsItWas) {
  struct Case {
    bool with_old;
    Call call;
    int err;
    const char* message;
  } cases[] = {
      {true, Call::Sync, EIO, "Couldn't write destination file (probably DESCRIPT.ION). Disk full ?: Input/output error"},
      {true, Call::Close, EIO, "Couldn't write destination file (probably DESCRIPT.ION). Disk full ?: Input/output error"},
      {true, Call::CopyAttributes, EPERM,
       "Unable to set file attributes; descript.ion is left as it was: Operation not permitted"},
      {true, Call::RenameOver, EIO, "Sorry, I can't put the new descript.ion in place: Input/output error"},
      {false, Call::SetNewFileAttributes, EPERM,
       "Unable to set file attributes; descript.ion is left as it was: Operation not permitted"},
      {false, Call::Sync, ENOSPC,
       "Couldn't write destination file (probably DESCRIPT.ION). Disk full ?: No space left on device"},
      {false, Call::RenameFile, EIO, "Sorry, I can't put the new descript.ion in place: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "call " << c.call << (c.with_old ? " over an old file" : " a new file"));
    if (c.with_old) old_file();
    qwil_test::ChildResult r = pass([&](qwil_test::FileServicesDouble& d) { d.fail(c.call, c.err); });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, std::string(c.message) + "\n");
    if (c.with_old) {
      EXPECT_EQ(read_bytes("descript.ion"), kOld);
      EXPECT_EQ(attributes("descript.ion"), 0x21);
      EXPECT_EQ(names(), (Names{"descript.ion", "readme.txt"}));
      std::filesystem::remove("descript.ion");
    } else {
      EXPECT_EQ(names(), Names{"readme.txt"});
    }
  }
}

// The destination name changed under the pass just before its check (or, for
// a new file, just before the rename): what stands there now is left alone,
// the new file is kept under a temporary name and said so, exit code 1.
TEST_F(Commit, NameChangedUnderThePassKeepsTheNewFileAside) {
  const std::string others = "someone else's\r\n";
  struct Case {
    const char* what;
    bool with_old;
    Call call;
    bool replace;  // else removed
  } cases[] = {
      {"replaced", true, Call::NamesFile, true},
      {"removed", true, Call::NamesFile, false},
      {"made", false, Call::RenameFile, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.with_old) old_file();
    qwil_test::ChildResult r = pass([&](qwil_test::FileServicesDouble& d) {
      d.before(c.call, [&] {
        if (c.replace) {
          write_bytes("other", others);
          std::filesystem::rename("other", "descript.ion");
        } else {
          std::filesystem::remove("descript.ion");
        }
      });
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "descript.ion was replaced or removed during the pass, so it is left as it is; the new one is kept as "
              "qwtmp0.$$$.\n");
    EXPECT_EQ(read_bytes("qwtmp0.$$$"), c.with_old ? kNew : "readme.txt \xFF\r\n");
    if (c.replace) {
      EXPECT_EQ(read_bytes("descript.ion"), others);
      EXPECT_EQ(names(), (Names{"descript.ion", "qwtmp0.$$$", "readme.txt"}));
    } else {
      EXPECT_EQ(names(), (Names{"qwtmp0.$$$", "readme.txt"}));
    }
    std::filesystem::remove("qwtmp0.$$$");
    std::filesystem::remove("descript.ion");
  }
}

// When even the temporary name cannot be given, the new file stays under the
// pass's own name: still there, and said so.
TEST_F(Commit, NewFileKeptUnderItsOwnNameWhenTheTemporaryRenameFails) {
  old_file();
  qwil_test::ChildResult r = pass([](qwil_test::FileServicesDouble& d) {
    d.before(Call::NamesFile, [] { std::filesystem::remove("descript.ion"); });
    d.fail(Call::RenameFile, EIO);
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "descript.ion was replaced or removed during the pass, so it is left as it is; the new one is kept as "
            ".qwil-new.\n");
  EXPECT_EQ(read_bytes(".qwil-new"), kNew);
  EXPECT_EQ(names(), (Names{".qwil-new", "readme.txt"}));
}

// Once the rename is done a failed flush of the folder changes nothing: the
// new file is in place and the run goes on.
TEST_F(Commit, FailedFlushOfTheFolderAfterTheRenameIsNotAnError) {
  old_file();
  qwil_test::ChildResult r = pass([](qwil_test::FileServicesDouble& d) { d.fail(Call::SyncDirectory, EIO); });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_bytes("descript.ion"), kNew);
  EXPECT_EQ(names(), (Names{"descript.ion", "readme.txt"}));
}

}  // namespace
