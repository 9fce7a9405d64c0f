// Wild cards as DOS matches them, and the search's order, mask and single
// listing.
#include "platform/wildcards.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/dos_attrib.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace qwil {
namespace {

using qwil_test::store_dosattrib;
using qwil_test::TempDir;
using qwil_test::write_bytes;

std::vector<std::string> find_all(const std::string& pattern, int mask = 0) {
  std::vector<std::string> out;
  FindRecord rec;
  for (int r = find_first(pattern, mask, rec); r == 0; r = find_next(rec)) out.push_back(rec.name);
  return out;
}

TEST(WildcardMatch, DosCases) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "foo.zip", true},     {"*.*", "README", true},       {"*.*", "a.b.c", true},
      {"*.zip", "FOO.ZIP", true},   {"*.ZIP", "foo.zip", true},    {"*.zip", "foo.zipx", false},
      {"*.zip", "foo-1.2.zip", true}, {"*.zip", "zip", false},     {"foo.*", "foo", true},
      {"foo.*", "FOO.ARJ", true},   {"foo.*", "foobar", false},    {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},   {"?.txt", ".txt", false},      {"a?c", "AbC", true},
      {"*", "anything.at.all", true}, {"*.", "noext", true},       {"*.", "has.ext", false},
      {"prog.a??", "PROG.A01", true}, {"prog.a??", "prog.a1", false}, {"*a*b", "xxaxxbxb", true},
      {"", "", true},               {"", "x", false},              {"abc", "abd", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(FindFirst, PlainFilesInByteOrderWithDirectoryPart) {
  TempDir d;
  for (const char* n : {"b.zip", "A.ZIP", "c.txt", ".dot.zip", "hidden.zip", "system.zip", "odd.zip"})
    write_bytes(d / n, "x");
  ASSERT_EQ(mkdir((d / "sub.zip").c_str(), 0755), 0);
  ASSERT_EQ(symlink("c.txt", (d / "link.zip").c_str()), 0);
  ASSERT_EQ(symlink("sub.zip", (d / "dirlink.zip").c_str()), 0);
  ASSERT_EQ(symlink("nothing", (d / "dangling.zip").c_str()), 0);
  ASSERT_EQ(mkfifo((d / "fifo.zip").c_str(), 0644), 0);
  bool xattrs = store_dosattrib(d / "hidden.zip", "0x22") && store_dosattrib(d / "system.zip", "0x24") &&
                store_dosattrib(d / "odd.zip", "binaryform");

  std::vector<std::string> want = {"A.ZIP", "b.zip"};
  if (!xattrs) want.push_back("hidden.zip");
  want.push_back("link.zip");
  want.push_back("odd.zip");  // a foreign attribute form reads as plain archive
  if (!xattrs) want.push_back("system.zip");
  EXPECT_EQ(find_all(d / "*.zip"), want);
  EXPECT_EQ(find_all(d / "*.ZIP"), want);

  FindRecord rec;
  EXPECT_EQ(find_first(d / "*.arj", 0, rec), -1);
  EXPECT_EQ(find_first(d / "missing/*.*", 0, rec), -1);

  // Without a directory part the current directory is searched.
  qwil_test::CwdGuard cwd(d.path());
  EXPECT_EQ(find_all("c.*"), std::vector<std::string>{"c.txt"});
}

TEST(FindFirst, DirectoryReadOncePerSearch) {
  TempDir d;
  write_bytes(d / "a.zip", "x");
  write_bytes(d / "c.zip", "x");
  FindRecord rec;
  ASSERT_EQ(find_first(d / "*.zip", 0, rec), 0);
  EXPECT_EQ(rec.name, "a.zip");
  write_bytes(d / "b.zip", "x");  // appears after the search started: not seen
  ASSERT_EQ(find_next(rec), 0);
  EXPECT_EQ(rec.name, "c.zip");
  EXPECT_EQ(find_next(rec), -1);
  EXPECT_EQ(find_next(rec), -1);
}

// The name the caller looks out for is found in the search's own listing, in
// any case and whether or not the pattern takes it, with word of whether
// the folder holds a subdirectory; a folder that cannot be listed gives none.
TEST(FindFirst, LooksOutForANameInTheSameListing) {
  TempDir d;
  // Made out of byte order: a listing in the order of making, either way, is not sorted.
  for (const char* n :
       {"Descript.ion", "descript.ion", "a.zip", "DESCRIPT.ION", "dESCRIPT.ION", "descript.ion.bak"})
    write_bytes(d / n, "x");
  FindRecord rec;
  rec.also = "Descript.Ion";
  ASSERT_EQ(find_first(d / "*.zip", 0, rec), 0);
  EXPECT_TRUE(rec.also_listed);
  EXPECT_EQ(rec.also_found,
            (std::vector<std::string>{"DESCRIPT.ION", "Descript.ion", "dESCRIPT.ION", "descript.ion"}));
  EXPECT_FALSE(rec.also_subdirs);

  ASSERT_EQ(mkdir((d / "sub").c_str(), 0755), 0);
  EXPECT_EQ(find_first(d / "*.arj", 0, rec), -1);  // nothing matched, the listing read all the same
  EXPECT_TRUE(rec.also_listed);
  EXPECT_EQ(rec.also_found.size(), 4u);
  EXPECT_TRUE(rec.also_subdirs);

  EXPECT_EQ(find_first(d / "none/*.zip", 0, rec), -1);
  EXPECT_FALSE(rec.also_listed);
  EXPECT_TRUE(rec.also_found.empty());
  EXPECT_FALSE(rec.also_subdirs);
}

}  // namespace
}  // namespace qwil
