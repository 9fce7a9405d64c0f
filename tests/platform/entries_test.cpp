// One name at a time: which file a name stands for, temporary names, renames
// that never replace, and removals that never take a directory.
#include "platform/entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/text_handles.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace qwil {
namespace {

using qwil_test::read_bytes;
using qwil_test::TempDir;
using qwil_test::write_bytes;

// Which file a name stands for: the same after a rename, another after a
// replacement, none when it is gone.
TEST(Identity, NameStillStandsForTheFileRead) {
  TempDir d;
  write_bytes(d / "a", "A");
  const int h = open_text(d / "a");
  ASSERT_GE(h, 0);
  FileStamp opened;
  ASSERT_EQ(handle_stamp(h, opened), 0);
  const FileId id = opened.id;
  // True when path itself (a link not followed) is the file id.
  auto names_file = [&id](const std::string& path) {
    FileStamp st;
    return look_at(path, &st) == 1 && st.id == id;
  };
  EXPECT_TRUE(names_file(d / "a"));
  ASSERT_EQ(rename((d / "a").c_str(), (d / "b").c_str()), 0);
  EXPECT_FALSE(names_file(d / "a"));
  EXPECT_TRUE(names_file(d / "b"));
  // By name the file is the same; through a link only when the link is followed.
  ASSERT_EQ(symlink("b", (d / "l").c_str()), 0);
  EXPECT_FALSE(names_file(d / "l"));
  FileId by_name;
  ASSERT_EQ(path_identity(d / "l", by_name), 0);
  EXPECT_EQ(by_name, id);
  EXPECT_EQ(path_identity(d / "a", by_name), -1);
  write_bytes(d / "c", "A");
  ASSERT_EQ(rename_over(d / "c", d / "b"), 0);
  EXPECT_FALSE(names_file(d / "b"));
  close_file(h);
}

TEST(TempName, LowestFreeNumber) {
  TempDir d;
  std::string first = temp_name(d.path(), "qwtmp");
  EXPECT_EQ(first, d / "qwtmp0.$$$");
  EXPECT_EQ(temp_name(d.path() + "/", "qwtmp"), first);
  EXPECT_EQ(temp_name(d.path(), "qwtmp"), first);  // same until the file exists
  write_bytes(first, "");
  EXPECT_EQ(temp_name(d.path(), "qwtmp"), d / "qwtmp1.$$$");
  ASSERT_EQ(symlink("nowhere", (d / "qwtmp1.$$$").c_str()), 0);  // a dangling link counts
  EXPECT_EQ(temp_name(d.path(), "qwtmp"), d / "qwtmp2.$$$");
  EXPECT_EQ(temp_name(d.path(), "qwtmpx"), "");
  EXPECT_EQ(temp_name(d.path(), "qw.t"), "");
  EXPECT_EQ(temp_name(d.path(), "a/b"), "");

  qwil_test::CwdGuard cwd(d.path());
  EXPECT_EQ(temp_name("./", "qwtmp"), "./qwtmp2.$$$");
}

TEST(RenameDelete, RenameNeverReplaces) {
  TempDir d;
  write_bytes(d / "a", "A");
  write_bytes(d / "b", "B");
  errno = 0;
  EXPECT_EQ(rename_file(d / "a", d / "b"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_bytes(d / "a"), "A");
  EXPECT_EQ(read_bytes(d / "b"), "B");
  ASSERT_EQ(symlink("nowhere", (d / "l").c_str()), 0);
  EXPECT_EQ(rename_file(d / "a", d / "l"), -1);  // a dangling link is a target too

  ASSERT_EQ(mkdir((d / "sub").c_str(), 0755), 0);
  EXPECT_EQ(rename_file(d / "a", d / "sub/a2"), 0);
  EXPECT_FALSE(path_exists(d / "a"));
  EXPECT_EQ(read_bytes(d / "sub/a2"), "A");
  EXPECT_EQ(rename_file(d / "missing", d / "c"), -1);

  EXPECT_EQ(delete_file(d / "sub"), -1);
  EXPECT_TRUE(is_real_directory(d / "sub"));
  EXPECT_EQ(delete_file(d / "b"), 0);
  EXPECT_FALSE(path_exists(d / "b"));
  EXPECT_EQ(delete_file(d / "b"), -1);
}

}  // namespace
}  // namespace qwil
