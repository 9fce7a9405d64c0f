// DOS attributes: read-only in the permissions, the rest in user.DOSATTRIB,
// never set through a link, and carried whole to a new file.
#include "platform/dos_attributes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "platform/text_handles.h"
#include "support/dos_attrib.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace qwil {
namespace {

using qwil_test::store_dosattrib;
using qwil_test::stored_dosattrib;
using qwil_test::TempDir;
using qwil_test::write_bytes;

TEST(Attributes, ReadOnlyFromPermissions) {
  TempDir d;
  std::string f = d / "f.txt";
  write_bytes(f, "x");
  chmod(f.c_str(), 0644);
  uint16_t attr = 0xFFFF;
  ASSERT_EQ(get_attributes(f, attr), 0);
  EXPECT_EQ(attr, kAttrArchive);  // no DOSATTRIB: archive only

  ASSERT_EQ(set_attributes(f, kAttrReadOnly | kAttrArchive), 0);
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  ASSERT_EQ(get_attributes(f, attr), 0);
  EXPECT_EQ(attr, kAttrReadOnly | kAttrArchive);

  ASSERT_EQ(set_attributes(f, kAttrArchive), 0);
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  ASSERT_EQ(get_attributes(f, attr), 0);
  EXPECT_EQ(attr, kAttrArchive);

  write_bytes(d / ".profile", "x");
  ASSERT_EQ(get_attributes(d / ".profile", attr), 0);
  EXPECT_TRUE(attr & kAttrHidden);

  EXPECT_EQ(get_attributes(d / "none.txt", attr), 2);
  EXPECT_EQ(get_attributes(d / "nodir/none.txt", attr), 3);
  EXPECT_EQ(set_attributes(d / "none.txt", kAttrArchive), 2);
}

TEST(Attributes, HiddenSystemArchiveInDosAttrib) {
  TempDir d;
  std::string f = d / "f.txt";
  write_bytes(f, "x");
  if (!store_dosattrib(f, "0x20")) GTEST_SKIP() << "file system refuses user extended attributes";

  uint16_t attr = 0;
  ASSERT_EQ(set_attributes(f, kAttrHidden | kAttrArchive), 0);
  EXPECT_EQ(stored_dosattrib(f), "0x22");
  ASSERT_EQ(get_attributes(f, attr), 0);
  EXPECT_EQ(attr, kAttrHidden | kAttrArchive);

  // Hidden and system on a read-only file: the attribute is still stored.
  ASSERT_EQ(set_attributes(f, kAttrReadOnly | kAttrHidden | kAttrSystem), 0);
  ASSERT_EQ(get_attributes(f, attr), 0);
  EXPECT_EQ(attr, kAttrReadOnly | kAttrHidden | kAttrSystem);

  // Samba writes the legacy text with a NUL too; a foreign form is left alone.
  ASSERT_TRUE(store_dosattrib(f, std::string("0x2\0", 4)));
  ASSERT_EQ(get_attributes(f, attr), 0);
  EXPECT_EQ(attr & ~kAttrReadOnly, kAttrHidden);
  ASSERT_TRUE(store_dosattrib(f, "\x01\x02xyz"));
  ASSERT_EQ(set_attributes(f, kAttrHidden), 0);
  EXPECT_EQ(stored_dosattrib(f), "\x01\x02xyz");
  ASSERT_EQ(get_attributes(f, attr), 0);
  EXPECT_EQ(attr, kAttrArchive);
}

// A symbolic link swapped in for a file of the folder: the file it points
// to keeps its permissions and gets no attribute.
TEST(Attributes, SetNeverFollowsALink) {
  TempDir d;
  write_bytes(d / "target", "elsewhere");
  chmod((d / "target").c_str(), 0444);
  ASSERT_EQ(symlink("target", (d / "descript.ion").c_str()), 0);
  EXPECT_NE(set_attributes(d / "descript.ion", kAttrHidden | kAttrArchive), 0);
  struct stat st;
  ASSERT_EQ(stat((d / "target").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(stored_dosattrib(d / "target"), "");
}

// The new destination file takes everything the old one had: permission
// bits, every extended attribute (the DOS one byte for byte) and no other.
TEST(Attributes, CopiedToTheNewFile) {
  TempDir d;
  write_bytes(d / "old", "old");
  if (!store_dosattrib(d / "old", "0x23")) GTEST_SKIP() << "file system refuses user extended attributes";
  ASSERT_EQ(setxattr((d / "old").c_str(), "user.comment", "kept", 4, 0), 0);
  chmod((d / "old").c_str(), 0600);
  const int old_handle = open_text(d / "old");
  const int new_handle = create_text_exclusive(d / "new");
  ASSERT_GE(old_handle, 0);
  ASSERT_GE(new_handle, 0);
  ASSERT_EQ(setxattr((d / "new").c_str(), "user.stray", "x", 1, 0), 0);
  EXPECT_EQ(create_text_exclusive(d / "new"), -1);  // never opens what stands there
  ASSERT_EQ(copy_attributes(old_handle, new_handle), 0);
  close_file(old_handle);
  close_file(new_handle);
  struct stat st;
  ASSERT_EQ(stat((d / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(stored_dosattrib(d / "new"), "0x23");
  char value[16];
  ASSERT_EQ(getxattr((d / "new").c_str(), "user.comment", value, sizeof value), 4);
  EXPECT_EQ(std::string(value, 4), "kept");
  EXPECT_LT(getxattr((d / "new").c_str(), "user.stray", value, sizeof value), 0);
}

}  // namespace
}  // namespace qwil
