// The run's temporary folder: the stale ones of runs that are gone are
// removed whole, and nothing that is not such a folder of ours is touched.
#include "platform/run_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace qwil {
namespace {

using qwil_test::TempDir;
using qwil_test::write_bytes;

// A pid that no process has any more.
pid_t gone_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string folder_of(pid_t pid) { return std::string(kRunFolderPrefix) + std::to_string(pid); }

TEST(RunFolder, StaleFoldersGoWholeAndNothingElseIsTouched) {
  TempDir base;
  TempDir outside;
  write_bytes(outside / "keep", "kept");

  // A stale folder, with a subfolder that was left without permissions.
  const std::string stale = base / folder_of(gone_pid());
  ASSERT_EQ(mkdir(stale.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((stale + "/deep").c_str(), 0700), 0);
  write_bytes(stale + "/deep/file", "x");
  ASSERT_EQ(symlink(outside.path().c_str(), (stale + "/link").c_str()), 0);
  ASSERT_EQ(chmod((stale + "/deep").c_str(), 0), 0);

  // Left alone: a link under the name, a folder open to others, a folder of
  // a live process, a locked one (a run in a pid space of its own), a name
  // that is no pid, and (as root) a folder of another user.
  const std::string link = base / folder_of(gone_pid());
  ASSERT_EQ(symlink(outside.path().c_str(), link.c_str()), 0);
  const std::string open_folder = base / folder_of(gone_pid());
  ASSERT_EQ(mkdir(open_folder.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open_folder.c_str(), 0755), 0);
  const std::string live = base / folder_of(getppid());
  ASSERT_EQ(mkdir(live.c_str(), 0700), 0);
  const std::string locked = base / folder_of(gone_pid());
  ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
  const int held = open(locked.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const std::string no_pid = base / (std::string(kRunFolderPrefix) + "12x");
  ASSERT_EQ(mkdir(no_pid.c_str(), 0700), 0);
  const std::string others = base / folder_of(gone_pid());
  ASSERT_EQ(mkdir(others.c_str(), 0700), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
  }

  EXPECT_EQ(remove_stale_run_folders(base.path()), root ? 1 : 2);
  EXPECT_FALSE(exists(stale));
  EXPECT_TRUE(exists(outside / "keep"));
  EXPECT_TRUE(exists(link));
  EXPECT_TRUE(exists(open_folder));
  EXPECT_TRUE(exists(live));
  EXPECT_TRUE(exists(locked));
  EXPECT_TRUE(exists(no_pid));
  EXPECT_EQ(exists(others), root);
  close(held);
}

}  // namespace
}  // namespace qwil
