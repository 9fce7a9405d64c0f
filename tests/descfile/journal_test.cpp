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

#include <cerrno>
#include <filesystem>
#include <string>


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

// A journal is data found in the folder: one from another folder (copied
// along with it) or one naming anything but the folder's own entries is
// never acted on.
TEST_F(JournalTest, ForeignOrHostileJournalIsNotTaken) {
  ASSERT_EQ(qwil::write_journal(sample()), 0);
  const std::string whole = read_bytes(qwil::kJournalName);
  std::filesystem::create_directory(dir_ + "/copy");
  write_bytes(dir_ + "/copy/" + qwil::kJournalName, whole);
  std::filesystem::current_path(dir_ + "/copy");
  Journal j;
  errno = ENOENT;  // left by an earlier call: no reason for this journal
  EXPECT_EQ(qwil::read_journal(j), JournalRead::Unusable);
  EXPECT_EQ(errno, EINVAL);
  std::filesystem::current_path(dir_ + "/f");

  const size_t folder_end = whole.find('\n', whole.find('\n') + 1) + 1;
  for (const char* record : {"aside qwtmp0.$$$ ../outside.diz", "aside ../qwtmp0.$$$ FILE_ID.DIZ",
                             "aside qwtmp0.$$$ notes.txt", "name ../x", "remove everything"}) {
    write_bytes(qwil::kJournalName, whole.substr(0, folder_end) + "name file_id.diz\n" + record + "\nend\n");
    errno = ENOENT;
    EXPECT_EQ(qwil::read_journal(j), JournalRead::Unusable) << record;
    EXPECT_EQ(errno, EINVAL) << record;
  }
  write_bytes(qwil::kJournalName, "");
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  ASSERT_EQ(unlink(qwil::kJournalName), 0);
  ASSERT_EQ(rename("fifo", qwil::kJournalName), 0);
  EXPECT_EQ(qwil::read_journal(j), JournalRead::Unusable);  // and it did not wait for a writer
}

// Wherever the pass stopped, the undo leaves the folder's own files under
// their names and nothing an unpacker left, and it can be run again.
TEST_F(JournalTest, RestorePutsTheOwnFilesBack) {
  const Journal j = sample();
  write_bytes("qwtmp0.$$$", "user's FILE_ID.DIZ");  // moved aside
  write_bytes("desc.sdi", "user's desc.sdi");       // not moved yet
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
  const Journal j = sample();
  write_bytes("qwtmp0.$$$", "user's FILE_ID.DIZ");
  write_bytes("qwtmp1.$$$", "user's desc.sdi");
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
  qwil_test::FileServicesDouble d;
  d.fail(Call::RenameFile, EIO);
  errno = 0;
  EXPECT_EQ(qwil::restore_own_files(sample()), -1);
  EXPECT_EQ(errno, EIO);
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
