// Directory handles: the lock that makes a second run over a directory wait,
// and the way back to a directory left.
#include "platform/dirlock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/process.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace qwil {
namespace {

using qwil_test::CwdGuard;
using qwil_test::read_bytes;
using qwil_test::TempDir;
using qwil_test::write_bytes;

// Two handles on one directory exclude each other, as two runs would; the
// lock goes with the handle.
TEST(DirLock, SecondHandleWaitsForTheFirst) {
  TempDir d;
  CwdGuard cwd(d.path());
  int first = open_current_directory();
  int second = open_current_directory();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(try_lock_directory(first), 1);
  EXPECT_EQ(try_lock_directory(second), 0);
  close_directory(first);
  EXPECT_EQ(try_lock_directory(second), 1);
  first = open_current_directory();
  ASSERT_GE(first, 0);
  EXPECT_EQ(try_lock_directory(first), 0);
  close_directory(second);
  EXPECT_EQ(try_lock_directory(first), 1);

  // A blocking lock comes back only once the holder lets go.
  int third = open_current_directory();
  ASSERT_GE(third, 0);
  std::atomic<bool> released{false};
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    released = true;
    close_directory(first);
  });
  EXPECT_EQ(lock_directory(third), 0);
  EXPECT_TRUE(released);
  holder.join();
  first = open_current_directory();
  ASSERT_GE(first, 0);
  EXPECT_EQ(try_lock_directory(first), 0);
  close_directory(third);
  close_directory(first);

  for (int bad : {-1, -5}) {
    EXPECT_EQ(try_lock_directory(bad), -1);
    EXPECT_EQ(lock_directory(bad), -1);
    EXPECT_EQ(share_with_children(bad), -1);
    EXPECT_EQ(return_to_directory(bad), -1);
  }
}

TEST(DirLock, ReturnsToTheDirectoryLeft) {
  TempDir d;
  ASSERT_EQ(mkdir((d / "sub").c_str(), 0755), 0);
  CwdGuard cwd(d.path());
  int here = open_current_directory();
  ASSERT_GE(here, 0);
  std::filesystem::current_path("sub");
  write_bytes("in-sub", "x");
  EXPECT_EQ(return_to_directory(here), 0);
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(d.path()));
  EXPECT_EQ(read_bytes("sub/in-sub"), "x");
  close_directory(here);
}

// Into a subdirectory only when it is one of its own (a link swapped in for
// it is refused), and back only to the directory the run came from.
TEST(DirLock, SubdirectoryNeverThroughALink) {
  TempDir d;
  ASSERT_EQ(mkdir((d / "sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((d / "elsewhere").c_str(), 0755), 0);
  ASSERT_EQ(symlink("elsewhere", (d / "link").c_str()), 0);
  CwdGuard cwd(d.path());
  EXPECT_EQ(open_subdirectory("link"), -1);
  EXPECT_EQ(open_subdirectory("none"), -1);
  const int top = open_current_directory();
  FileId top_id, other_id;
  ASSERT_EQ(directory_identity(top, top_id), 0);
  const int sub = open_subdirectory("sub");
  ASSERT_GE(sub, 0);
  ASSERT_EQ(return_to_directory(sub), 0);
  write_bytes("in-sub", "x");
  EXPECT_EQ(read_bytes(d / "sub/in-sub"), "x");
  ASSERT_EQ(directory_identity(sub, other_id), 0);
  EXPECT_EQ(return_to_parent(other_id), -1);  // ".." is not that directory
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(d / "sub"));
  EXPECT_EQ(return_to_parent(top_id), 0);
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(d.path()));
  close_directory(sub);
  close_directory(top);
}

// Runs lock_directory in a child while this process holds the lock, with
// SIGTERM already noted before the call (early) or sent while it waits; the
// child's wait status. Its exit hook writes hook_log.
int lock_under_signal(bool early, const std::string& hook_log) {
  int held = open_current_directory();
  if (try_lock_directory(held) != 1) return -1;
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    install_signal_handlers();
    add_exit_hook([&] { write_bytes(hook_log, "cleaned"); });
    int mine = open_current_directory();
    if (early) raise(SIGTERM);
    (void)!write(ready[1], "r", 1);
    lock_directory(mine);
    _exit(90);  // the lock is held by the parent: never reached
  }
  close(ready[1]);
  char c;
  (void)!read(ready[0], &c, 1);
  close(ready[0]);
  // Sent again until the child has gone: one may land just before the wait
  // has begun. A child still there after 5 s is stuck.
  int status = 0;
  auto start = std::chrono::steady_clock::now();
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!early) kill(pid, SIGTERM);
  }
  close_directory(held);
  return status;
}

// A run waiting for the lock still ends on SIGTERM after its clean-up, also
// when the signal came just before the wait.
TEST(DirLock, SignalEndsTheWait) {
  TempDir d;
  CwdGuard cwd(d.path());
  for (bool early : {false, true}) {
    const std::string hook_log = d / (early ? "hook-early" : "hook");
    int status = lock_under_signal(early, hook_log);
    ASSERT_TRUE(WIFEXITED(status)) << "early " << early;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << "early " << early;
    EXPECT_EQ(read_bytes(hook_log), "cleaned") << "early " << early;
  }
}

}  // namespace
}  // namespace qwil
