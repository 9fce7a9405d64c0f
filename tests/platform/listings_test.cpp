// Listings: byte order, "." and "..", links, and lookups that ignore ASCII
// case, one name or several from one listing.
#include "platform/listings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/entries.h"
#include "platform/files_shared.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace qwil {
namespace {

using qwil_test::TempDir;
using qwil_test::write_bytes;

TEST(Listings, SortedAndCaseInsensitiveLookup) {
  TempDir d;
  for (const char* n : {"file_id.diz", "FILE_ID.DIZ", "File_Id.Diz", "zeta", "Alpha"}) write_bytes(d / n, "x");
  ASSERT_EQ(mkdir((d / "sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub", (d / "sublink").c_str()), 0);

  std::vector<std::string> names;
  ASSERT_TRUE(list_directory(d.path(), names));
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "Alpha", "FILE_ID.DIZ", "File_Id.Diz",
                                             "file_id.diz", "sub", "sublink", "zeta"}));
  EXPECT_FALSE(list_directory(d / "zeta", names));
  EXPECT_FALSE(list_directory(d / "none", names));

  EXPECT_TRUE(is_real_directory(d / "sub"));
  EXPECT_FALSE(is_real_directory(d / "sublink"));
  EXPECT_FALSE(is_real_directory(d / "zeta"));
  EXPECT_TRUE(path_exists(d / "sublink"));
  EXPECT_FALSE(path_exists(d / "none"));

  EXPECT_EQ(find_name_ci(d.path(), "file_id.diz"), "file_id.diz");  // exact first
  EXPECT_EQ(find_name_ci(d.path(), "FILE_id.diz"), "FILE_ID.DIZ");   // else first in byte order
  EXPECT_EQ(find_name_ci(d.path(), "ALPHA"), "Alpha");
  EXPECT_EQ(find_name_ci(d.path(), "desc.sdi"), "");
  EXPECT_EQ(find_all_ci(d.path(), "file_id.DIZ"),
            (std::vector<std::string>{"FILE_ID.DIZ", "File_Id.Diz", "file_id.diz"}));
  EXPECT_TRUE(find_all_ci(d.path(), "nothing").empty());
  // Several names from one listing: any of them, once each, byte order.
  EXPECT_EQ(find_all_ci(d.path(), std::vector<std::string>{"ZETA", "", "file_id.DIZ", "alpha"}),
            (std::vector<std::string>{"Alpha", "FILE_ID.DIZ", "File_Id.Diz", "file_id.diz", "zeta"}));
  EXPECT_TRUE(find_all_ci(d.path(), std::vector<std::string>{"", "nothing"}).empty());

  qwil_test::CwdGuard cwd(d.path());
  EXPECT_EQ(find_name_ci("", "zETA"), "zeta");
  EXPECT_EQ(change_dir("sub"), 0);
  EXPECT_EQ(change_dir("zeta"), -1);
}

// Only directories of their own: no files, no links to directories, no "."
// or "..".
TEST(Listings, SubdirectoriesLeaveOutLinksAndFiles) {
  TempDir d;
  for (const char* n : {"b", "A", "c"}) ASSERT_EQ(mkdir((d / n).c_str(), 0755), 0);
  write_bytes(d / "file", "x");
  ASSERT_EQ(symlink("b", (d / "blink").c_str()), 0);
  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(list_subdirectories(d.path(), names));
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c"}));
  EXPECT_FALSE(list_subdirectories(d / "file", names));
  EXPECT_FALSE(list_subdirectories(d / "none", names));
}

// Every listing that cannot be read is counted, whichever lookup read it,
// with the errno of the latest; one that is read is not.
TEST(Listings, FailedListingsCounted) {
  TempDir d;
  write_bytes(d / "file", "x");
  int err = 0;
  const unsigned long start = listing_failures();
  std::vector<std::string> names;
  ASSERT_TRUE(list_directory(d.path(), names));
  EXPECT_EQ(find_all_ci(d.path(), "FILE"), std::vector<std::string>{"file"});
  EXPECT_EQ(listing_failures(), start);

  EXPECT_FALSE(list_directory(d / "none", names));
  EXPECT_EQ(listing_failures(&err), start + 1);
  EXPECT_EQ(err, ENOENT);
  EXPECT_TRUE(find_all_ci(d / "file", "x").empty());
  EXPECT_EQ(listing_failures(&err), start + 2);
  EXPECT_EQ(err, ENOTDIR);
  EXPECT_EQ(find_name_ci(d / "none", "x"), "");
  EXPECT_FALSE(list_subdirectories(d / "none", names));
  EXPECT_EQ(listing_failures(), start + 4);
}

// A folder whose listing takes several reads comes whole, and a listing made
// while another is being read leaves that one whole too.
TEST(Listings, BigFolderAndAListingWithinAListing) {
  TempDir big, small;
  std::vector<std::string> want{".", ".."};
  for (int i = 0; i < 3000; ++i) {
    std::string n = "archive-with-a-long-name-" + std::to_string(10000 + i) + ".zip";
    write_bytes(big / n, "");
    want.push_back(n);
  }
  write_bytes(small / "one", "");
  std::vector<std::string> got;
  size_t inner_ok = 0;
  ASSERT_TRUE(files_detail::each_entry(big.path(), [&](std::string_view n) {
    if (got.size() % 1000 == 0) {
      std::vector<std::string> inner;
      if (list_directory(small.path(), inner) && inner == std::vector<std::string>{".", "..", "one"}) ++inner_ok;
    }
    got.emplace_back(n);
  }));
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(inner_ok, 4u);
}

}  // namespace
}  // namespace qwil
