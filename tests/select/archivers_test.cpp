#include "select/archivers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.h"
#include "select/groups.h"

namespace {

using qwil::archiver_index;
using qwil::next_ext;
using qwil::settings;

// Every entry one scan of list yields, up to the empty result.
std::vector<std::string> scan(const std::string& list) {
  std::vector<std::string> out;
  for (std::string e = next_ext(&list); !e.empty(); e = next_ext(&list)) out.push_back(e);
  return out;
}

// Only the listed slots set, the others empty.
void use_table(const std::vector<std::pair<int, std::string>>& slots) {
  qwil::set_defaults(settings);
  for (auto& slot : settings.archivers) slot.ext.clear();
  for (const auto& [i, ext] : slots) settings.archivers[i].ext = ext;
}

TEST(NextExt, EntriesAndTheirQuirks) {
  struct Case {
    std::string list;
    std::vector<std::string> entries;
  } cases[] = {
      {"zip", {"zip"}},
      {"arj,a00", {"arj", "a00"}},
      {"zipx,arj", {"zip", "x", "arj"}},      // a long entry is cut, its rest is the next entry
      {"zip,,arj", {"zip"}},                  // an empty entry ends the scan
      {",zip", {}},
      {"zip, arj", {"zip", " ar", "j"}},      // blanks are kept
      {"zip,", {"zip"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scan(c.list), c.entries) << c.list;
    // Every complete scan leaves the cursor at 0: a second scan is the same.
    EXPECT_EQ(scan(c.list), c.entries) << c.list << " (second scan)";
  }
}

TEST(NextExt, OneCursorForEveryListAndResetWithoutList) {
  const std::string a = "arj,a00,lzh", b = "zip,rar,cab";
  EXPECT_EQ(next_ext(&a), "arj");
  EXPECT_EQ(next_ext(&b), "rar");  // the cursor stands at 4, whichever list
  EXPECT_EQ(next_ext(nullptr), "");
  EXPECT_EQ(next_ext(&b), "zip");
  next_ext(nullptr);
  // The buffer holds at most three characters; a cursor past a shorter list ends it.
  const std::string longer = "abc,def,ghi", shorter = "ab";
  EXPECT_EQ(next_ext(&longer), "abc");
  EXPECT_EQ(next_ext(&shorter), "");
  EXPECT_EQ(next_ext(&shorter), "ab");
  next_ext(nullptr);
}

TEST(ArchiverIndex, DefaultTable) {
  qwil::set_defaults(settings);
  EXPECT_EQ(archiver_index("disk1.zip"), 1);
  EXPECT_EQ(archiver_index("disk1.arj"), -1);
  EXPECT_EQ(archiver_index("readme"), -1);
  EXPECT_EQ(archiver_index("readme."), -1);
}

TEST(ArchiverIndex, NamesAgainstATable) {
  use_table({{0, "arj,a00"}, {1, "zip"}, {2, "rar,r00"}, {5, "zip,lzh"}, {6, "zip,,cab"}, {7, "0z, ha"}});
  struct Case {
    const char* name;
    int slot;
  } cases[] = {
      {"prog.arj", 0},  {"prog.a01", 0},  {"prog.a99", 0}, {"prog.a1", -1}, {"prog.ar", -1},
      {"x.a07", 0},     {"x.r00", 2},     {"x.lzh", 5},    {"x.zip", 1},    {"x.cab", -1},
      {"x.7z", 7},      {"x.ha", -1},     {"x. ha", 7},    {"x.zipx", 1},   {"x", -1},
      {"FOO.ZIP", 1},   {"Prog.A01", 0},  {"foo-1.2.zip", 1}, {"foo.zip.txt", -1},
      {"a-name-far-longer-than-thirteen-characters.zip", 1},
      {"x.a\xB9\xB9", -1},  // only '0' to '9' are digits
      {".zip", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(archiver_index(c.name), c.slot) << c.name;
}

TEST(ArchiverIndex, LeavesTheCursorAtZero) {
  use_table({{0, "arj,a00"}, {1, "zip"}});
  EXPECT_EQ(archiver_index("prog.a00"), 0);
  EXPECT_EQ(archiver_index("prog.a00"), 0);
  EXPECT_EQ(next_ext(&settings.archivers[0].ext), "arj");
  // A scan left half-way by a caller does not change what a name matches.
  EXPECT_EQ(archiver_index("prog.arj"), 0);
  EXPECT_EQ(archiver_index("x.txt"), -1);
  EXPECT_EQ(next_ext(&settings.archivers[0].ext), "arj");
  next_ext(nullptr);
}

TEST(MemberHasExt, LastDotNoDigitMappingAnyCase) {
  struct Case {
    const char* name;
    const char* ext;
    bool has;
  } cases[] = {
      {"prog.a01", "a00", false}, {"prog.a00", "a00", true}, {"PROG.ARJ", "arj", true},
      {"readme", "arj", false},   {"foo-1.2.zip", "zip", true}, {"x.zipx", "zip", true},
      {"x.", "zip", false},
  };
  for (const Case& c : cases) {
    qwil::FileEntry e;
    e.name = c.name;
    EXPECT_EQ(qwil::member_has_ext(e, c.ext), c.has) << c.name << " " << c.ext;
  }
}

TEST(PickMember, FirstElseLastElseFirst) {
  use_table({{0, "arj,a00"}, {1, "zip"}});
  auto group_of = [](qwil::GroupList& list, std::vector<std::string> names) {
    for (const auto& n : names) qwil::group_insert(list, n);
    EXPECT_EQ(qwil::count_groups(list), 1);
    return list.head->first;
  };
  {
    qwil::GroupList list;
    const qwil::FileEntry* first = group_of(list, {"prog.arj", "prog.a02", "prog.a01"});
    EXPECT_EQ(qwil::pick_member(first, "arj")->name, "prog.arj");
    EXPECT_EQ(qwil::pick_member(first, "a00")->name, "prog.a01");
  }
  {
    qwil::GroupList list;
    const qwil::FileEntry* first = group_of(list, {"disk2.zip", "disk1.zip"});
    EXPECT_EQ(qwil::pick_member(first, "zip")->name, "disk1.zip");
  }
  {
    qwil::GroupList list;
    const qwil::FileEntry* first = group_of(list, {"alone.arj"});
    EXPECT_EQ(qwil::pick_member(first, "zip")->name, "alone.arj");
  }
}

}  // namespace
