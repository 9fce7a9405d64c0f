// The directory pass in-process, over files that need no unpacker, and an
// early exit in its middle that must leave the directory as it was. Then the
// commit of the new file at the end of a pass, step by step through the file
// services' double: the order of its steps, and a failure or a change of the
// folder at each of them.
#include "run/directory_pass.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/settings.h"
#include "platform/console.h"
#include "platform/files.h"
#include "screen/main_screen.h"
#include "support/child.h"
#include "support/file_bytes.h"
#include "support/file_services_double.h"
#include "support/temp_dir_test.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

using qwil_test::read_bytes;
using qwil_test::write_bytes;

class DirectoryPass : public qwil_test::InTempDir {
 protected:
  DirectoryPass() : InTempDir("qwpass") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(InTempDir::SetUp());
    qwil::set_defaults(qwil::settings);
    qwil::settings.quiet = 1;
  }
  Names names() const {
    Names out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  uint16_t attributes(const std::string& name) const {
    uint16_t attr = 0;
    EXPECT_EQ(qwil::get_attributes(name, attr), 0);
    return attr;
  }

  qwil_test::CwdGuard cwd_{temp_.path()};
};

TEST_F(DirectoryPass, DescribesFilesWithoutArchiverAndKeepsOldEntries) {
  write_bytes("descript.ion", "old.zip Kept\r\n");
  ASSERT_EQ(qwil::set_attributes("descript.ion", 0x23), 0);
  write_bytes("readme.txt", "text");
  // A directory already standing under the first temporary name is left alone.
  fs::create_directory("qwtmp0.$$$");
  write_bytes("qwtmp0.$$$/inside", "x");
  qwil::describe_directory({"*.txt"});
  EXPECT_EQ(read_bytes("descript.ion"), "old.zip Kept\r\nreadme.txt \xFF\r\n");
  EXPECT_EQ(attributes("descript.ion"), 0x23);
  EXPECT_EQ(read_bytes("qwtmp0.$$$/inside"), "x");
  EXPECT_EQ(names(), (Names{"descript.ion", "qwtmp0.$$$", "readme.txt"}));
}

TEST_F(DirectoryPass, NewFileIsHiddenAndAnEmptyOneIsDeleted) {
  write_bytes("readme.txt", "text");
  qwil::describe_directory({"*.txt"});
  EXPECT_EQ(attributes("descript.ion"), 0x22);
  fs::remove("descript.ion");
  qwil::settings.nodestext.clear();
  qwil::describe_directory({"*.txt", "nothing*.zip"});
  EXPECT_EQ(names(), Names{"readme.txt"});
}

// The progress total is taken after the carry-over: groups in Smart and
// VerySmart, entries otherwise.
TEST_F(DirectoryPass, ProgressTotalCountsWhatIsLeftToDescribe) {
  struct Case {
    int smart, verysmart, total;
  } cases[] = {{0, 0, 5}, {1, 0, 2}, {0, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "smart " << c.smart << " verysmart " << c.verysmart);
    for (const char* name : {"volume1.txt", "volume2.txt", "volume3.txt", "volume4.txt", "alpha.txt", "gamma.txt"})
      write_bytes(name, "text");
    write_bytes("descript.ion", "gamma.txt Kept\r\n");  // its file is not described again
    qwil::settings.display = 1;
    qwil::settings.smart = c.smart;
    qwil::settings.verysmart = c.verysmart;
    qwil::console_reset();
    qwil::progress_total = -1;
    qwil::describe_directory({"*.txt"});
    EXPECT_EQ(qwil::progress_total, c.total);
    fs::remove("descript.ion");
  }
}

// In display mode a specification that matches nothing is said in the
// message box, and the pass still rewrites the carried-over entries.
TEST_F(DirectoryPass, UnmatchedSpecificationIsShownAndThePassGoesOn) {
  write_bytes("descript.ion", "old.zip Kept\n");
  qwil::settings.display = 1;
  qwil::settings.quiet = 0;
  qwil::console_reset();
  qwil::describe_directory({"none*.zip"});
  std::string row;
  for (int col = 3; col <= 28; ++col) row += static_cast<char>(qwil::cell_at(col, 7).ch);
  EXPECT_EQ(row, "File not found: none*.zip.");
  EXPECT_EQ(read_bytes("descript.ion"), "old.zip Kept\r\n");
}

// A full disk in the middle of the archive run (a file-size limit makes the
// first block write short) ends the process with code 1 after the old file
// was set aside and the description files moved: all of it is put back.
TEST_F(DirectoryPass, EarlyExitInTheMiddleUndoesThePass) {
  for (bool old_file : {true, false}) {
    SCOPED_TRACE(old_file ? "with an old file" : "without");
    if (old_file) {
      write_bytes("descript.ion", "old.zip Kept\n");
      ASSERT_EQ(qwil::set_attributes("descript.ion", 0x23), 0);
    }
    for (int i = 0; i < 200; ++i) write_bytes("readme-file-number-" + std::to_string(i) + ".txt", "text");
    write_bytes("FILE_ID.DIZ", "mine upper");
    write_bytes("file_id.diz", "mine lower");
    const int status = qwil_test::run_forked([] {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {1000, 1000};
      setrlimit(RLIMIT_FSIZE, &limit);
      qwil::describe_directory({"*.txt"});
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_bytes("FILE_ID.DIZ"), "mine upper");
    EXPECT_EQ(read_bytes("file_id.diz"), "mine lower");
    if (old_file) {
      EXPECT_EQ(read_bytes("descript.ion"), "old.zip Kept\n");
      EXPECT_EQ(attributes("descript.ion"), 0x23);
      qwil::set_attributes("descript.ion", 0x20);
      fs::remove("descript.ion");
    }
    // Nothing else is left: no new destination file, no temporary file.
    EXPECT_EQ(names().size(), 2u + 200u);
  }
}

// A description file of the folder's own that cannot be moved aside before
// an unpacker runs stops the pass, which leaves the folder as it was: the
// file in place, no journal, no new destination file.
TEST_F(DirectoryPass, OwnFileThatCannotBeMovedAsideStopsThePassUndone) {
  write_bytes("a.zip", "not looked into");
  write_bytes("FILE_ID.DIZ", "mine");
  qwil_test::ChildResult r = qwil_test::run_in_child([] {
    qwil::settings.archivers[1] = {"stubzip", "", "zip"};  // an unpacker: its folder's files go aside
    qwil_test::FileServicesDouble d;
    d.fail(qwil_test::FileServicesDouble::RenameFile, EIO);
    qwil::describe_directory({"*.zip"});
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Sorry, I can't move FILE_ID.DIZ aside: Input/output error\n");
  EXPECT_EQ(read_bytes("FILE_ID.DIZ"), "mine");
  EXPECT_EQ(names(), (Names{"FILE_ID.DIZ", "a.zip"}));
}

// The pass over a folder with one file to describe, which needs no
// unpacker: what the commit does is all that happens to the folder.
class Commit : public DirectoryPass {
 protected:
  using Call = qwil_test::FileServicesDouble::Call;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DirectoryPass::SetUp());
    qwil::settings.quiet = 0;  // a write failure says so only when not quiet
    write_bytes("readme.txt", "text");
  }
  // An old destination file with attributes of its own.
  void old_file() {
    write_bytes("descript.ion", kOld);
    ASSERT_EQ(qwil::set_attributes("descript.ion", 0x21), 0);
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
};

// The new file and its attributes reach the disk before its name does, the
// name is checked to be the file written, and the folder is not flushed
// after the rename (the name holds a whole file either way).
TEST_F(Commit, FileFlushedAndCheckedBeforeItsRenameAndNoFolderFlush) {
  for (bool with_old : {true, false}) {
    SCOPED_TRACE(with_old ? "over an old file" : "a new file");
    if (with_old) old_file();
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
    for (Call c : with_old ? std::vector<Call>{Call::CreateUnlessSame, Call::MakeFile, Call::CopyAttributes, Call::Sync,
                                               Call::Close, Call::Look, Call::RenameOver,
                                               Call::Close}
                           : std::vector<Call>{Call::CreateNew, Call::MakeFile, Call::SetNewFileAttributes, Call::Sync,
                                               Call::Close, Call::RenameFile})
      want += static_cast<char>('a' + c);
    ASSERT_GE(r.out.size(), want.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - want.size()), want) << r.out;
    EXPECT_EQ(r.out.find(static_cast<char>('a' + Call::SyncDirectory)), std::string::npos) << r.out;
    EXPECT_EQ(read_bytes("descript.ion"), with_old ? kNew : "readme.txt \xFF\r\n");
    EXPECT_EQ(attributes("descript.ion"), with_old ? 0x21 : 0x22);
    fs::remove("descript.ion");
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
      // A look that cannot tell is no "replaced": the write failed.
      {true, Call::Look, EIO,
       "Sorry, I can't look at descript.ion before replacing it; it is left as it was: Input/output error"},
      // The text on standard output has no line end; the reason follows.
      {true, Call::CreateUnlessSame, EIO, "descript.ion: Input/output error"},
      {true, Call::MakeFile, EACCES, ".qwil-new: Permission denied"},
      {false, Call::CreateNew, EIO, "descript.ion: Input/output error"},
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
      fs::remove("descript.ion");
    } else {
      EXPECT_EQ(names(), Names{"readme.txt"});
    }
  }
}

// The destination name changed under the pass just before its check (or, for
// a new file, just before the rename): replaced, removed, or a line added
// to it in place; what stands there now is left alone, the new file is kept
// under a temporary name and said so, exit code 1.
TEST_F(Commit, NameChangedUnderThePassKeepsTheNewFileAside) {
  const std::string others = "someone else's\r\n";
  struct Case {
    const char* what;
    bool with_old;
    Call call;
    char change;  // 'r' replaced, 'd' removed, 'a' a line added in place
  } cases[] = {
      {"replaced", true, Call::Look, 'r'},
      {"removed", true, Call::Look, 'd'},
      {"appended", true, Call::Look, 'a'},
      {"made", false, Call::RenameFile, 'r'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.with_old) old_file();
    qwil_test::ChildResult r = pass([&](qwil_test::FileServicesDouble& d) {
      d.before(c.call, [&] {
        if (c.change == 'r') {
          write_bytes("other", others);
          fs::rename("other", "descript.ion");
        } else if (c.change == 'a') {
          std::FILE* f = std::fopen("descript.ion", "ab");
          std::fputs(others.c_str(), f);
          std::fclose(f);
        } else {
          fs::remove("descript.ion");
        }
      });
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "descript.ion was changed, replaced or removed during the pass, so it is left as it is; the new one is kept as "
              "qwtmp0.$$$.\n");
    EXPECT_EQ(read_bytes("qwtmp0.$$$"), c.with_old ? kNew : "readme.txt \xFF\r\n");
    if (c.change == 'a') {
      EXPECT_EQ(read_bytes("descript.ion"), std::string(kOld) + others);
      EXPECT_EQ(names(), (Names{"descript.ion", "qwtmp0.$$$", "readme.txt"}));
    } else if (c.change == 'r') {
      EXPECT_EQ(read_bytes("descript.ion"), others);
      EXPECT_EQ(names(), (Names{"descript.ion", "qwtmp0.$$$", "readme.txt"}));
    } else {
      EXPECT_EQ(names(), (Names{"qwtmp0.$$$", "readme.txt"}));
    }
    fs::remove("qwtmp0.$$$");
    fs::remove("descript.ion");
  }
}

// An old file that leaves nothing to write (no entry of it kept, no new
// line) is removed with the pass, but not when another program added to it
// meanwhile: it stays with that, and no new file (none was made) is said
// to be kept.
TEST_F(Commit, EmptiedOldFileChangedMeanwhileIsLeftAlone) {
  write_bytes("descript.ion", "");
  qwil_test::ChildResult r = pass([](qwil_test::FileServicesDouble& d) {
    qwil::settings.nodestext.clear();
    d.before(Call::Look, [] { write_bytes("descript.ion", "added.zip By another program\r\n"); });
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "descript.ion was changed, replaced or removed during the pass, so it is left as it is.\n");
  EXPECT_EQ(read_bytes("descript.ion"), "added.zip By another program\r\n");
  EXPECT_EQ(names(), (Names{"descript.ion", "readme.txt"}));
}

// When even the temporary name cannot be given, the new file stays under the
// pass's own name: still there, and said so.
TEST_F(Commit, NewFileKeptUnderItsOwnNameWhenTheTemporaryRenameFails) {
  old_file();
  qwil_test::ChildResult r = pass([](qwil_test::FileServicesDouble& d) {
    d.before(Call::Look, [] { fs::remove("descript.ion"); });
    d.fail(Call::RenameFile, EIO);
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "descript.ion was changed, replaced or removed during the pass, so it is left as it is; the new one is kept as "
            ".qwil-new.\n");
  EXPECT_EQ(read_bytes(".qwil-new"), kNew);
  EXPECT_EQ(names(), (Names{".qwil-new", "readme.txt"}));
}

// A member written over the new file in place while an unpacker ran (one
// that unpacks everything, truncating the name it finds), or a look at the
// new file that fails: the check before the rename stops the pass, the old
// file stays, exit code 1. Where no unpacker ran, nothing is checked.
TEST_F(Commit, NewFileWrittenOverInPlaceIsNeverPutInPlace) {
  struct Case {
    bool fails;
    const char* err;
  } cases[] = {
      {false, ".qwil-new was written over by another program during the pass; descript.ion is left as it was.\n"},
      {true, "Sorry, I can't look at .qwil-new; descript.ion is left as it was: Input/output error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    old_file();
    qwil_test::ChildResult r = pass([&](qwil_test::FileServicesDouble& d) {
      qwil::settings.archivers[1] = {"true", "", "txt"};  // an unpacker that extracts nothing
      if (c.fails) d.fail(Call::WrittenIntact, EIO);
      d.before(Call::WrittenIntact, [] {
        std::FILE* f = std::fopen(".qwil-new", "r+b");
        std::fputs("planted.zip Planted", f);
        std::fclose(f);
      });
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_bytes("descript.ion"), kOld);
    EXPECT_EQ(names(), (Names{"descript.ion", "readme.txt"}));
  }
  qwil_test::ChildResult r = pass([](qwil_test::FileServicesDouble& d) {
    d.fail(Call::WrittenIntact, EIO);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
