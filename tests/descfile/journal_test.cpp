// The journal of a pass: written whole or recognised as cut short, taken
// only in the folder it was written in, and the undo it drives; a failed
// step of its writing leaves no journal, one of the undo leaves it needed.
#include "descfile/journal.h"
#include "support/file_bytes.h"
#include "support/file_services_double.h"
#include "support/temp_dir_test.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/entries.h"


namespace {

using qwil::Journal;
using qwil::JournalRead;
using qwil_test::read_bytes;
using qwil_test::write_bytes;

class JournalTest : public qwil_test::InTempDir {
 protected:
  JournalTest() : InTempDir("qwjournal") {}
  // The folder at path, made.
  static std::string made(const std::string& path) {
    std::filesystem::create_directory(path);
    return path;
  }
  static Journal sample() {
    Journal j;
    j.desc_names = {"file_id.diz", "desc.sdi"};
    j.aside = {{"FILE_ID.DIZ", "qwtmp0.$$$"}, {"desc.sdi", "qwtmp1.$$$"}};
    return j;
  }
  // The journal j with the stamps of the files its temporary names hold now
  // (or, for a file not moved yet, of its own name).
  static Journal stamped(Journal j) {
    for (qwil::AsideFile& a : j.aside) {
      qwil::FileStamp st;
      if (qwil::look_at(a.temp, &st) != 1 && qwil::look_at(a.own, &st) != 1) continue;
      a.ino = st.id.ino;
      a.size = st.size;
      a.mtime_ns = st.mtime_ns;
    }
    return j;
  }

  qwil_test::CwdGuard cwd_{made(temp_ / "f")};
};

TEST_F(JournalTest, WrittenWholeReadBackOrCutShort) {
  ASSERT_EQ(qwil::write_journal(sample()), 0);
  EXPECT_EQ(qwil::write_journal(sample()), -1);  // one is there already
  Journal j;
  ASSERT_EQ(qwil::read_journal(j), JournalRead::Complete);
  EXPECT_EQ(j.desc_names, sample().desc_names);
  EXPECT_EQ(j.aside, sample().aside);

  // Cut short at any byte before its last line: its pass changed nothing.
  const std::string whole = read_bytes(qwil::kJournalName);
  for (size_t n : {size_t(0), size_t(5), whole.size() / 2, whole.size() - 1}) {
    write_bytes(qwil::kJournalName, whole.substr(0, n));
    EXPECT_EQ(qwil::read_journal(j), JournalRead::Incomplete) << n;
  }
  ASSERT_EQ(qwil::remove_journal(), 0);
  EXPECT_EQ(qwil::read_journal(j), JournalRead::None);
}

// A journal is data found in the folder: one naming anything but the
// folder's own entries is never acted on. One from another folder (copied
// along with it, or a folder remounted with another device number) is
// read, but marked so that its undo removes nothing.
TEST_F(JournalTest, ForeignOrHostileJournalIsNotTaken) {
  ASSERT_EQ(qwil::write_journal(sample()), 0);
  const std::string whole = read_bytes(qwil::kJournalName);
  std::filesystem::create_directory(dir_ + "/copy");
  write_bytes(dir_ + "/copy/" + qwil::kJournalName, whole);
  ASSERT_EQ(chmod((dir_ + "/copy/" + qwil::kJournalName).c_str(), 0600), 0);
  std::filesystem::current_path(dir_ + "/copy");
  Journal j;
  EXPECT_EQ(qwil::read_journal(j), JournalRead::Complete);
  EXPECT_FALSE(j.this_folder);
  EXPECT_EQ(j.aside, sample().aside);
  std::filesystem::current_path(dir_ + "/f");
  ASSERT_EQ(qwil::read_journal(j), JournalRead::Complete);
  EXPECT_TRUE(j.this_folder);

  const size_t folder_end = whole.find('\n', whole.find('\n') + 1) + 1;
  for (const char* record : {"aside qwtmp0.$$$ ../outside.diz", "aside ../qwtmp0.$$$ FILE_ID.DIZ",
                             "aside qwtmp0.$$$ notes.txt", "name ../x", "remove everything"}) {
    write_bytes(qwil::kJournalName, whole.substr(0, folder_end) + "name file_id.diz\n" + record + "\nend\n");
    errno = ENOENT;
    std::string why;
    EXPECT_EQ(qwil::read_journal(j, &why), JournalRead::Unusable) << record;
    EXPECT_EQ(errno, EINVAL) << record;
    EXPECT_EQ(why, "it holds what no pass writes") << record;
  }
  // Only a regular file of this user's, with one link and mode 0600.
  write_bytes(qwil::kJournalName, whole);
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* why;
  } cases[] = {
      {"mode", [] { chmod(qwil::kJournalName, 0644); }, "its mode is 0644, not 0600"},
      {"owner", [] { ASSERT_EQ(chown(qwil::kJournalName, 65534, 65534), 0); }, "it belongs to user 65534"},
      {"links", [] { ASSERT_EQ(link(qwil::kJournalName, "second"), 0); }, "it has 2 links"},
      {"link", [] { ASSERT_EQ(rename(qwil::kJournalName, "real"), 0); ASSERT_EQ(symlink("real", qwil::kJournalName), 0); },
       "it is a symbolic link"},
      {"directory", [] { ASSERT_EQ(unlink(qwil::kJournalName), 0); ASSERT_EQ(mkdir(qwil::kJournalName, 0700), 0); }, "it is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(qwil::kJournalName);
    std::filesystem::remove("second");
    std::filesystem::remove("real");
    write_bytes(qwil::kJournalName, whole);
    ASSERT_EQ(chmod(qwil::kJournalName, 0600), 0);
    if (geteuid() != 0 && std::string(c.what) == "owner") continue;  // only root gives a file away
    c.make();
    std::string why;
    EXPECT_EQ(qwil::read_journal(j, &why), JournalRead::Unusable);
    EXPECT_EQ(why, c.why);
  }
  std::filesystem::remove_all(qwil::kJournalName);
  write_bytes(qwil::kJournalName, "");
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  ASSERT_EQ(unlink(qwil::kJournalName), 0);
  ASSERT_EQ(rename("fifo", qwil::kJournalName), 0);
  EXPECT_EQ(qwil::read_journal(j), JournalRead::Unusable);  // and it did not wait for a writer
}

// Wherever the pass stopped, the undo leaves the folder's own files under
// their names and nothing an unpacker left, and it can be run again.
TEST_F(JournalTest, RestorePutsTheOwnFilesBack) {
  write_bytes("qwtmp0.$$$", "user's FILE_ID.DIZ");  // moved aside
  write_bytes("desc.sdi", "user's desc.sdi");       // not moved yet
  const Journal j = stamped(sample());
  write_bytes("file_id.diz", "extracted");          // an unpacker's
  std::filesystem::create_directory("DESC.SDI");
  write_bytes("DESC.SDI/inside", "x");  // an unpacker's directory
  write_bytes("notes.txt", "kept");
  ASSERT_EQ(qwil::restore_own_files(j), 0);
  EXPECT_EQ(read_bytes("FILE_ID.DIZ"), "user's FILE_ID.DIZ");
  EXPECT_EQ(read_bytes("desc.sdi"), "user's desc.sdi");
  EXPECT_EQ(read_bytes("notes.txt"), "kept");
  for (const char* gone : {"qwtmp0.$$$", "file_id.diz", "DESC.SDI"})
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(gone))) << gone;
  ASSERT_EQ(qwil::restore_own_files(j), 0);
  EXPECT_EQ(read_bytes("FILE_ID.DIZ"), "user's FILE_ID.DIZ");
}

// What the undo will not do: move back a file that is not the one moved
// aside (written over, or put there in its place), remove anything when
// the journal is of another folder, or remove a directory with something in
// it when it undoes an earlier run's pass. Each says why and leaves the
// journal needed; the user's file is never removed.
TEST_F(JournalTest, RestoreRefusesWhatItCannotVouchFor) {
  struct Case {
    const char* what;
    bool this_folder, recovering;
    std::function<void()> change;  // after the journal was stamped
    const char* why;
    std::vector<std::string> left;  // the folder after the undo
  } cases[] = {
      {"written over", true, false, [] { write_bytes("qwtmp0.$$$", "an archive's member"); },
       "qwtmp0.$$$ is no longer the FILE_ID.DIZ moved aside there, left as it is", {"qwtmp0.$$$"}},
      {"another folder", false, false, [] {},
       "FILE_ID.DIZ stands where the file moved aside to qwtmp0.$$$ belongs", {"FILE_ID.DIZ", "qwtmp0.$$$"}},
      {"a directory, recovering", true, true,
       [] {
         std::filesystem::create_directory("DESC.SDI");
         write_bytes("DESC.SDI/inside", "x");
       },
       "DESC.SDI is a directory with something in it, left as it is", {"DESC.SDI", "FILE_ID.DIZ"}},
  };
  auto listing = [] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
    write_bytes("qwtmp0.$$$", "user's FILE_ID.DIZ");
    Journal j = sample();
    j.aside.pop_back();
    j = stamped(j);
    j.this_folder = c.this_folder;
    write_bytes("FILE_ID.DIZ", "extracted");  // an unpacker's, in the own file's place
    c.change();
    std::string why;
    EXPECT_EQ(qwil::restore_own_files(j, c.recovering, &why), -1);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(listing(), c.left);
    // The user's file is under one of its names, never removed.
    if (std::string(c.what) != "written over") {
      EXPECT_EQ(read_bytes(c.this_folder ? "FILE_ID.DIZ" : "qwtmp0.$$$"), "user's FILE_ID.DIZ");
    }
  }
}

using Call = qwil_test::FileServicesDouble::Call;

// Any step of the writing that fails: -1 with its errno, and no journal left
// behind (half a journal would undo a pass that never began).
TEST_F(JournalTest, FailedWritingLeavesNoJournal) {
  for (Call call : {Call::CreateExclusive, Call::Write, Call::Sync, Call::Close, Call::SyncDirectory}) {
    SCOPED_TRACE(testing::Message() << "call " << call);
    qwil_test::FileServicesDouble d;
    d.fail(call, EIO);
    errno = 0;
    EXPECT_EQ(qwil::write_journal(sample()), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(qwil::kJournalName)));
    EXPECT_EQ(d.count(Call::DeleteFile), call == Call::CreateExclusive ? 0 : 1);
  }
  // Whole, it reaches the disk before the call returns: the file, then the folder.
  qwil_test::FileServicesDouble d;
  ASSERT_EQ(qwil::write_journal(sample()), 0);
  EXPECT_EQ(d.calls(), (std::vector<Call>{Call::CreateExclusive, Call::Write, Call::Sync, Call::Close,
                                          Call::SyncDirectory}));
}

// An own file that cannot be moved back: the undo says so, and a second one
// (the next run's, from the journal) finishes it.
TEST_F(JournalTest, RestoreThatFailsCanBeRunAgain) {
  write_bytes("qwtmp0.$$$", "user's FILE_ID.DIZ");
  write_bytes("qwtmp1.$$$", "user's desc.sdi");
  const Journal j = stamped(sample());
  {
    qwil_test::FileServicesDouble d;
    d.fail(Call::RenameFile, EIO);  // the last moved aside is the first back
    EXPECT_EQ(qwil::restore_own_files(j), -1);
  }
  EXPECT_EQ(read_bytes("qwtmp1.$$$"), "user's desc.sdi");
  EXPECT_EQ(read_bytes("FILE_ID.DIZ"), "user's FILE_ID.DIZ");
  ASSERT_EQ(qwil::restore_own_files(j), 0);
  EXPECT_EQ(read_bytes("desc.sdi"), "user's desc.sdi");
  EXPECT_FALSE(std::filesystem::exists("qwtmp1.$$$"));
}

// A failed undo gives the reason of its failure, not that of a look after it
// (the own file already in place, whose temporary name is free).
TEST_F(JournalTest, RestoreThatFailsSaysWhy) {
  write_bytes("FILE_ID.DIZ", "user's FILE_ID.DIZ");  // never moved
  write_bytes("qwtmp1.$$$", "user's desc.sdi");
  const Journal j = stamped(sample());
  qwil_test::FileServicesDouble d;
  d.fail(Call::RenameFile, EIO);
  errno = 0;
  EXPECT_EQ(qwil::restore_own_files(j), -1);
  EXPECT_EQ(errno, EIO);
}

// A look at a temporary name that fails is no "nothing there": the undo
// fails with its errno (the journal stays needed) and moves nothing back
// over what it could not see.
TEST_F(JournalTest, FailedLookIsNoMissingFile) {
  write_bytes("qwtmp0.$$$", "user's FILE_ID.DIZ");
  write_bytes("qwtmp1.$$$", "user's desc.sdi");
  const Journal j = stamped(sample());
  for (int nth = 1; nth <= 4; ++nth) {
    SCOPED_TRACE(nth);
    qwil_test::FileServicesDouble d;
    d.fail(Call::Look, EIO, nth);
    errno = 0;
    const int r = qwil::restore_own_files(j);
    if (d.count(Call::Look) < nth) {
      EXPECT_EQ(r, 0);
      break;
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(errno, EIO);
  }
  EXPECT_EQ(read_bytes("FILE_ID.DIZ"), "user's FILE_ID.DIZ");
  EXPECT_EQ(read_bytes("desc.sdi"), "user's desc.sdi");
}

// Removing the journal flushes the folder unless the caller will; a failed
// flush is a failure.
TEST_F(JournalTest, RemovalFlushesTheFolderWhenAsked) {
  for (bool flush : {true, false}) {
    ASSERT_EQ(qwil::write_journal(sample()), 0);
    qwil_test::FileServicesDouble d;
    d.fail(Call::SyncDirectory, EIO);
    EXPECT_EQ(qwil::remove_journal(flush), flush ? -1 : 0);
    EXPECT_EQ(d.count(Call::SyncDirectory), flush ? 1 : 0);
    EXPECT_FALSE(std::filesystem::exists(qwil::kJournalName));
  }
}

}  // namespace
