// The directory watch: which names it reports, and when it says the list of
// names can no longer be trusted.
#include "platform/dirwatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace qwil {
namespace {

using qwil_test::TempDir;
using qwil_test::write_bytes;

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// Files, links, FIFOs, directories and names moved in are reported; what was
// there before the start, what only changed or went away is not; a take
// empties the list.
TEST(DirWatch, ReportsWhatAppearedSinceTheLastTake) {
  TempDir dir, other;
  write_bytes(dir / "old.txt", "before");
  write_bytes(other / "outside", "x");
  DirWatch w;
  ASSERT_TRUE(w.start(dir.path()));
  std::vector<std::string> names;
  EXPECT_TRUE(w.take(names));
  EXPECT_TRUE(names.empty());

  write_bytes(dir / "FILE_ID.DIZ", "new");
  write_bytes(dir / "old.txt", "changed");
  ASSERT_EQ(symlink("secret", (dir / "File_Id.Diz").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  ASSERT_EQ(std::rename((other / "outside").c_str(), (dir / "moved in").c_str()), 0);
  write_bytes(dir / "sub/deeper", "not in the directory itself");
  ASSERT_EQ(unlink((dir / "FILE_ID.DIZ").c_str()), 0);
  EXPECT_TRUE(w.take(names));
  EXPECT_EQ(sorted(names),
            (std::vector<std::string>{"FILE_ID.DIZ", "File_Id.Diz", "fifo", "moved in", "sub"}));

  names.clear();
  EXPECT_TRUE(w.take(names));
  EXPECT_TRUE(names.empty());
  ASSERT_EQ(std::rename((dir / "old.txt").c_str(), (dir / "file_id.diz").c_str()), 0);
  EXPECT_TRUE(w.take(names));
  EXPECT_EQ(names, std::vector<std::string>{"file_id.diz"});
}

// No watch running, watches switched off, a path that is no directory, the
// directory removed: take says the list is not to be trusted.
TEST(DirWatch, UnavailableOrEndedIsReported) {
  TempDir dir;
  std::vector<std::string> names;
  DirWatch w;
  EXPECT_FALSE(w.take(names));

  set_dirwatch_enabled(false);
  EXPECT_FALSE(w.start(dir.path()));
  set_dirwatch_enabled(true);
  EXPECT_FALSE(w.take(names));

  write_bytes(dir / "plain", "x");
  EXPECT_FALSE(w.start(dir / "plain"));
  EXPECT_FALSE(w.start(dir / "missing"));

  const std::string gone = dir / "gone";
  ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
  ASSERT_TRUE(w.start(gone));
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  EXPECT_FALSE(w.take(names));
  ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
  EXPECT_FALSE(w.take(names)) << "an ended watch stays untrusted";

  ASSERT_TRUE(w.start(dir.path()));
  EXPECT_TRUE(w.take(names));
  w.stop();
  EXPECT_FALSE(w.take(names));
}

// One object watches one directory after another: what the earlier one saw,
// or sees after the switch, is never reported for the later one, and the
// end of the earlier watch does not make the later one untrusted.
TEST(DirWatch, StartingAgainForgetsTheEarlierDirectory) {
  TempDir a, b;
  DirWatch w;
  std::vector<std::string> names;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(w.start(a.path()));
    write_bytes(a / ("seen in a " + std::to_string(round)), "x");
    ASSERT_TRUE(w.start(b.path()));
    write_bytes(a / ("after the switch " + std::to_string(round)), "x");
    write_bytes(b / ("in b " + std::to_string(round)), "x");
    names.clear();
    EXPECT_TRUE(w.take(names));
    EXPECT_EQ(names, std::vector<std::string>{"in b " + std::to_string(round)});
  }
  // The same directory again: only what appears from now on.
  write_bytes(b / "before", "x");
  ASSERT_TRUE(w.start(b.path()));
  write_bytes(b / "after", "x");
  names.clear();
  EXPECT_TRUE(w.take(names));
  EXPECT_EQ(names, std::vector<std::string>{"after"});
}

// More events than the system queues: the loss is reported, and stays so.
TEST(DirWatch, LostEventsAreReported) {
  long limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  if (limit <= 0 || limit > 200000) GTEST_SKIP() << "event queue limit " << limit;
  TempDir dir;
  write_bytes(dir / "a", "x");
  DirWatch w;
  ASSERT_TRUE(w.start(dir.path()));
  // Each rename is an event of its own (no two in a row are alike).
  const std::string a = dir / "a", b = dir / "b";
  for (long i = 0; i <= limit; ++i)
    ASSERT_EQ(std::rename((i % 2 ? b : a).c_str(), (i % 2 ? a : b).c_str()), 0);
  std::vector<std::string> names;
  EXPECT_FALSE(w.take(names));
  write_bytes(dir / "later", "x");
  EXPECT_FALSE(w.take(names));
}

}  // namespace
}  // namespace qwil
