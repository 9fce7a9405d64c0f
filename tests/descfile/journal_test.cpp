// The journal of a pass: written whole or recognised as cut short, taken
// only in the folder it was written in, and the undo it drives.
#include "descfile/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "pass_files.h"

namespace {

using qwil::Journal;
using qwil::JournalRead;
using qwil_pass_test::slurp;
using qwil_pass_test::spill;

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qwjournalXXXXXX";
    dir_ = mkdtemp(tmpl);
    std::filesystem::create_directory(dir_ + "/f");
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_ + "/f");
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }
  static Journal sample() {
    Journal j;
    j.desc_names = {"file_id.diz", "desc.sdi"};
    j.aside = {{"FILE_ID.DIZ", "qwtmp0.$$$"}, {"desc.sdi", "qwtmp1.$$$"}};
    return j;
  }

  std::string dir_;
  std::filesystem::path old_cwd_;
};

TEST_F(JournalTest, WrittenWholeReadBackOrCutShort) {
  ASSERT_EQ(qwil::write_journal(sample()), 0);
  EXPECT_EQ(qwil::write_journal(sample()), -1);  // one is there already
  Journal j;
  ASSERT_EQ(qwil::read_journal(j), JournalRead::Complete);
  EXPECT_EQ(j.desc_names, sample().desc_names);
  EXPECT_EQ(j.aside, sample().aside);

  // Cut short at any byte before its last line: its pass changed nothing.
  const std::string whole = slurp(qwil::kJournalName);
  for (size_t n : {size_t(0), size_t(5), whole.size() / 2, whole.size() - 1}) {
    spill(qwil::kJournalName, whole.substr(0, n));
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
  const std::string whole = slurp(qwil::kJournalName);
  std::filesystem::create_directory(dir_ + "/copy");
  spill(dir_ + "/copy/" + qwil::kJournalName, whole);
  std::filesystem::current_path(dir_ + "/copy");
  Journal j;
  EXPECT_EQ(qwil::read_journal(j), JournalRead::Unusable);
  std::filesystem::current_path(dir_ + "/f");

  const size_t folder_end = whole.find('\n', whole.find('\n') + 1) + 1;
  for (const char* record : {"aside qwtmp0.$$$ ../outside.diz", "aside ../qwtmp0.$$$ FILE_ID.DIZ",
                             "aside qwtmp0.$$$ notes.txt", "name ../x", "remove everything"}) {
    spill(qwil::kJournalName, whole.substr(0, folder_end) + "name file_id.diz\n" + record + "\nend\n");
    EXPECT_EQ(qwil::read_journal(j), JournalRead::Unusable) << record;
  }
  spill(qwil::kJournalName, "");
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  ASSERT_EQ(unlink(qwil::kJournalName), 0);
  ASSERT_EQ(rename("fifo", qwil::kJournalName), 0);
  EXPECT_EQ(qwil::read_journal(j), JournalRead::Unusable);  // and it did not wait for a writer
}

// Wherever the pass stopped, the undo leaves the folder's own files under
// their names and nothing an unpacker left, and it can be run again.
TEST_F(JournalTest, RestorePutsTheOwnFilesBack) {
  const Journal j = sample();
  spill("qwtmp0.$$$", "user's FILE_ID.DIZ");  // moved aside
  spill("desc.sdi", "user's desc.sdi");       // not moved yet
  spill("file_id.diz", "extracted");          // an unpacker's
  std::filesystem::create_directory("DESC.SDI");
  spill("DESC.SDI/inside", "x");  // an unpacker's directory
  spill("notes.txt", "kept");
  ASSERT_EQ(qwil::restore_own_files(j), 0);
  EXPECT_EQ(slurp("FILE_ID.DIZ"), "user's FILE_ID.DIZ");
  EXPECT_EQ(slurp("desc.sdi"), "user's desc.sdi");
  EXPECT_EQ(slurp("notes.txt"), "kept");
  for (const char* gone : {"qwtmp0.$$$", "file_id.diz", "DESC.SDI"})
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(gone))) << gone;
  ASSERT_EQ(qwil::restore_own_files(j), 0);
  EXPECT_EQ(slurp("FILE_ID.DIZ"), "user's FILE_ID.DIZ");
}

}  // namespace
