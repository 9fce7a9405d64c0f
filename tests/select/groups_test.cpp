/*
 * Checks how archive names are gathered into groups of similar names, as for the volumes of one
 * set. A list keeps its newest group at the head and sorts the names inside each group, and a new
 * name is compared only with a group's first member. Hand-written cases cover similarity,
 * insertion, search, removal and freeing. Long random and sorted runs then compare the real list
 * with a plain vector model after the same operations. Similarity depends on the extension slots
 * in the global settings, so the fixture sets them before each test.
 */
#include "select/groups.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/settings.h"

namespace {

using qwil::GroupList;
using qwil::settings;
using Groups = std::vector<std::vector<std::string>>;

// Slot 0 arj,a00; slot 1 zip; slot 2 rar,r00.
void use_example_table() {
  // The defaults go in first because they would overwrite the three slots set below.
  qwil::set_defaults(settings);
  settings.archivers[0].ext = "arj,a00";
  settings.archivers[1].ext = "zip";
  settings.archivers[2].ext = "rar,r00";
}

// The list as the archive run walks it.
Groups walk(const GroupList& list) {
  // As nested vectors a whole list compares with one ==, so the order of the groups and of their
  // members is checked too.
  Groups out;
  for (const qwil::FileGroup* g = list.head; g != nullptr; g = g->next) {
    out.emplace_back();
    for (const qwil::FileEntry* e = g->first; e != nullptr; e = e->next) out.back().push_back(e->name);
  }
  return out;
}

// Returns the list it was given, so the call can stand directly inside walk. The order of names
// matters, since it decides which group is nearest the head.
GroupList& insert_all(GroupList& list, const std::vector<std::string>& names) {
  for (const auto& n : names) qwil::group_insert(list, n);
  return list;
}

// Puts the example table back before every test, because names such as prog.arj and prog.a01 are
// similar only through a shared slot.
class Groups_ : public ::testing::Test {
 protected:
  void SetUp() override { use_example_table(); }
};

// The numbered names mark the limit on the common start: abc09.zip goes with abc10.zip, but
// ab09.zip does not go with ab10.zip. The part that varies is limited as well, as disk123.zip and
// disk456.zip show.
TEST_F(Groups_, SimilarityWorkedExamples) {
  struct Case {
    const char* a;
    const char* b;
    bool similar;
  } cases[] = {
      {"prog1.zip", "prog2.zip", true},     {"prg1.zip", "prg2.zip", true},
      {"pr1.zip", "pr2.zip", false},        {"disk09.zip", "disk10.zip", true},
      {"abc09.zip", "abc10.zip", true},     {"ab09.zip", "ab10.zip", false},
      {"dis09k.zip", "dis10k.zip", false},  {"diskab.zip", "diskcd.zip", false},
      {"disk1a.zip", "disk2b.zip", true},   {"diska1.zip", "diskb2.zip", true},
      {"disk1.zip", "desk2.zip", false},    {"disk123.zip", "disk456.zip", false},
      {"prog.arj", "prog.a01", true},       {"prog.rar", "prog.r00", true},
      {"prog.zip", "prog.arj", false},      {"progx.zip", "prog.zip", false},
      // Equal names, whatever their length.
      {"a.zip", "a.zip", true},             {"pr1.zip", "pr1.zip", true},
      // Only the text before the first '.' of either name is compared.
      {"ab.cdefg.zip", "abcdefgh.zip", true}, {"ab.cdefg.zip", "xycdefgh.zip", false},
      // Names without a '.': the end of the name stands for it.
      {"readme01", "readme02", true},       {"readme1", "readme2", false},
      {"readme", "readme.", false},         {"data09", "data10", false},
      {"install09", "install10", true},
      // Upper-case extensions find their slot.
      {"PROG.ARJ", "PROG.A01", true},     {"PROG.ZIP", "PROG.ARJ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qwil::names_similar(c.a, c.b), c.similar) << c.a << " ~ " << c.b;
    // Similarity must not depend on the order of the arguments, since either name may have been
    // inserted first.
    EXPECT_EQ(qwil::names_similar(c.b, c.a), c.similar) << c.b << " ~ " << c.a;
  }
}

// A name joins the first group from the head whose first member is similar, or else opens a new
// group at the head. In the case of abcdef1, abcdef2 and abcdaf1, the last name sorts to the front
// and becomes the member that later names are compared with.
TEST_F(Groups_, InsertOrderAndGrouping) {
  struct Case {
    std::vector<std::string> names;
    Groups expected;
  } cases[] = {
      {{"one.zip"}, {{"one.zip"}}},
      {{"disk2.zip", "disk1.zip"}, {{"disk1.zip", "disk2.zip"}}},
      {{"same.zip", "other.arj", "same.zip"}, {{"other.arj"}, {"same.zip", "same.zip"}}},
      {{"prog.a01", "beta.zip", "prog.arj", "prog.a02"}, {{"beta.zip"}, {"prog.a01", "prog.a02", "prog.arj"}}},
      {{"abcdef1.zip", "abcdef2.zip", "abcdaf1.zip"}, {{"abcdaf1.zip", "abcdef1.zip", "abcdef2.zip"}}},
      // progay is similar to both first members; the newer group (nearer the head) wins.
      {{"progax.zip", "progby.zip", "progay.zip"}, {{"progay.zip", "progby.zip"}, {"progax.zip"}}},
      // An equal name goes after the equal members.
      {{"disk1.zip", "disk3.zip", "disk2.zip", "disk2.zip"}, {{"disk1.zip", "disk2.zip", "disk2.zip", "disk3.zip"}}},
  };
  for (const Case& c : cases) {
    GroupList list;
    EXPECT_EQ(walk(insert_all(list, c.names)), c.expected) << c.names.front();
    // The expected counts come from the expected groups, so a new case needs no separate totals.
    size_t members = 0;
    for (const auto& g : c.expected) members += g.size();
    EXPECT_EQ(qwil::count_groups(list), static_cast<int>(c.expected.size()));
    EXPECT_EQ(qwil::count_entries(list), static_cast<int>(members));
  }
}

TEST_F(Groups_, ContainsSearchesOnlySimilarGroups) {
  GroupList list;
  // abcdaf1.zip ends up as first member, and abcdef2.zip can then no longer be found although it
  // is in the list. group_remove makes no such test and does find it.
  insert_all(list, {"abcdef1.zip", "abcdef2.zip", "abcdaf1.zip"});
  EXPECT_TRUE(qwil::group_contains(list, "abcdef1.zip"));
  EXPECT_FALSE(qwil::group_contains(list, "abcdef2.zip"));  // not similar to abcdaf1.zip
  EXPECT_TRUE(qwil::group_contains(list, "abcdaf1.zip"));

  GroupList one;
  insert_all(one, {"prog2.zip"});
  // Similarity only chooses the group. Within it the name must be equal, so prog1.zip is not found
  // through prog2.zip.
  EXPECT_FALSE(qwil::group_contains(one, "prog1.zip"));
  EXPECT_TRUE(qwil::group_contains(one, "prog2.zip"));

  GroupList empty;
  EXPECT_FALSE(qwil::group_contains(empty, "prog2.zip"));
  EXPECT_EQ(qwil::count_groups(empty), 0);
  EXPECT_EQ(qwil::count_entries(empty), 0);
}

TEST_F(Groups_, Remove) {
  struct Case {
    std::vector<std::string> names;
    std::string remove;
    // True drops the whole group of the member found, false only that member. A group that loses
    // its last member goes in either case.
    bool whole;
    Groups expected;
  } cases[] = {
      {{"disk1.zip", "disk2.zip", "disk3.zip"}, "disk2.zip", false, {{"disk1.zip", "disk3.zip"}}},
      {{"disk1.zip", "disk2.zip", "disk3.zip"}, "disk2.zip", true, {}},
      {{"disk1.zip", "disk2.zip", "disk3.zip"}, "disk1.zip", false, {{"disk2.zip", "disk3.zip"}}},
      {{"old.zip", "new.arj"}, "new.arj", false, {{"old.zip"}}},
      {{"old.zip", "mid.arj", "new.rar"}, "mid.arj", false, {{"new.rar"}, {"old.zip"}}},
      {{"old.zip", "new.arj"}, "none.zip", true, {{"new.arj"}, {"old.zip"}}},
      // No similarity test: a member of a group it is not similar to is found.
      {{"abcdef1.zip", "abcdef2.zip", "abcdaf1.zip"}, "abcdef2.zip", false, {{"abcdaf1.zip", "abcdef1.zip"}}},
      // The first equal member from the head: the one in the newer group.
      {{"abcdef1.zip", "abcdef2.zip", "abcdaf1.zip", "abcdef2.zip"}, "abcdef2.zip", false,
       {{"abcdaf1.zip", "abcdef1.zip", "abcdef2.zip"}}},
  };
  for (const Case& c : cases) {
    GroupList list;
    insert_all(list, c.names);
    qwil::group_remove(list, c.remove, c.whole);
    EXPECT_EQ(walk(list), c.expected) << c.remove << " whole=" << c.whole;
  }
}

// Only an empty list is fatal. A name missing from a list that has groups leaves it unchanged, as
// the none.zip case above shows.
TEST_F(Groups_, RemoveFromAnEmptyListIsACriticalError) {
  GroupList list;
  // The block runs in a child process, so redirecting its standard output to standard error, where
  // the pattern is matched, does not affect the other tests.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);  // the message goes to standard output
        qwil::group_remove(list, "x.zip", false);
      },
      ::testing::ExitedWithCode(34), "^Critical error in remove son.\n$");
}

TEST_F(Groups_, FreeEmptiesTheListForReuse) {
  GroupList list;
  insert_all(list, {"disk1.zip", "disk2.zip", "other.arj"});
  qwil::groups_free(list);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(qwil::count_entries(list), 0);
  // Freeing must also clear whatever the search uses, or a name from the old list could still be
  // found.
  EXPECT_FALSE(qwil::group_contains(list, "disk1.zip"));
  insert_all(list, {"disk2.zip", "disk1.zip"});
  EXPECT_EQ(walk(list), (Groups{{"disk1.zip", "disk2.zip"}}));
}

// The rules as written: a plain walk over every group, head first.
struct ReferenceList {
  // The front element is the head of the list, and no group is ever left empty, so g.front() is
  // valid.
  Groups groups;

  // Uses the real names_similar, so the comparison tests the handling of the list and not the
  // similarity rule. upper_bound places an equal name after those already there.
  void insert(const std::string& name) {
    for (auto& g : groups) {
      if (qwil::names_similar(name, g.front())) {
        g.insert(std::upper_bound(g.begin(), g.end(), name), name);
        return;
      }
    }
    groups.insert(groups.begin(), {name});
  }
  bool contains(const std::string& name) const {
    // The search goes on past a similar group that lacks the name, because a later group may also
    // be similar and hold it.
    for (const auto& g : groups)
      if (qwil::names_similar(name, g.front()) && std::find(g.begin(), g.end(), name) != g.end()) return true;
    return false;
  }
  void remove(const std::string& name, bool whole) {
    for (auto g = groups.begin(); g != groups.end(); ++g) {
      auto m = std::find(g->begin(), g->end(), name);
      if (m == g->end()) continue;
      g->erase(m);
      // Erasing a group invalidates g, so the function has to return before the loop advances.
      if (whole || g->empty()) groups.erase(g);
      return;
    }
  }
};

// Names that often fall into one group: a few stems, short varying tails,
// extensions of the table's slots (volumes included), none, several dots.
std::string random_name(std::mt19937& rng) {
  static const char* stems[] = {"prog", "disk", "abcdef", "ab", "x", "file0", "dat", "a.b", "setup-1"};
  static const char* exts[] = {".zip", ".arj", ".a01", ".a02", ".a10", ".r00", ".r01", ".rar",
                               ".txt", ".ZIP", "",     ".",    ".1.zip", ".tar.zip", ".A01"};
  static const char tail[] = "0129ab.";
  // The bounds of the distribution are inclusive, hence n - 1.
  auto pick = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  std::string name = stems[pick(std::size(stems))];
  // Adds 0 to 4 characters. sizeof tail counts the closing NUL, which the - 1 keeps out of the
  // names.
  for (size_t i = pick(5); i > 0; --i) name += tail[pick(sizeof tail - 1)];
  return name + exts[pick(std::size(exts))];
}

TEST_F(Groups_, IndexedListAgreesWithThePlainWalk) {
  // Fixed seeds make a failure repeatable, and the seed and operation number in the message lead
  // back to it.
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 rng(seed);
    GroupList list;
    ReferenceList ref;
    std::vector<std::string> seen;
    for (int op = 0; op < 1500; ++op) {
      const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
      // About two names in three come from those inserted before, which gives equal members and
      // successful searches. Removed names stay in seen, so absent ones are looked up too.
      std::string name = (!seen.empty() && rng() % 3 != 0) ? seen[rng() % seen.size()] : random_name(rng);
      // Six operations in ten insert, two search and two remove. An empty list forces an
      // insertion, because group_remove on it would end the process.
      if (kind < 6 || ref.groups.empty()) {
        qwil::group_insert(list, name);
        ref.insert(name);
        seen.push_back(name);
      } else if (kind < 8) {
        ASSERT_EQ(qwil::group_contains(list, name), ref.contains(name)) << "seed " << seed << " op " << op << " " << name;
      } else {
        const bool whole = rng() % 2 == 0;
        qwil::group_remove(list, name, whole);
        ref.remove(name, whole);
      }
      // Comparing after every operation stops the test at the first step where the two lists part,
      // not at some later effect of it.
      ASSERT_EQ(walk(list), ref.groups) << "seed " << seed << " op " << op << " " << name;
    }
    size_t members = 0;
    for (const auto& g : ref.groups) members += g.size();
    EXPECT_EQ(qwil::count_entries(list), static_cast<int>(members));
    EXPECT_EQ(qwil::count_groups(list), static_cast<int>(ref.groups.size()));
  }
}

TEST_F(Groups_, IndexedListAgreesOnADirectoryOfNumberedFiles) {
  // Ascending numbered names, as a directory listing hands them over, then
  // every other one taken out again as the carry-over does.
  GroupList list;
  ReferenceList ref;
  std::vector<std::string> names;
  char buf[32];
  for (int i = 0; i < 1500; ++i) {
    // The numbers run 0, 7, 14 and so on and wrap after 9996: i = 1429 gives 10003 % 10000 = 3. As
    // 7 and 10000 share no factor, all 1500 numbers differ.
    std::snprintf(buf, sizeof buf, "file%05d.%s", i * 7 % 10000, i % 5 == 0 ? "a01" : "zip");
    names.push_back(buf);
  }
  // Sorting puts the wrapped numbers between the others, so that 0 is followed by 3 and 7.
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    qwil::group_insert(list, n);
    ref.insert(n);
  }
  ASSERT_EQ(walk(list), ref.groups);
  for (size_t i = 0; i < names.size(); i += 2) {
    ASSERT_EQ(qwil::group_contains(list, names[i]), ref.contains(names[i])) << names[i];
    // Whole groups and single members take turns: index 0 removes a group, 2 a member, 4 a group.
    // A name may already have gone with its group, which is why the search is compared with the
    // model and not expected to succeed.
    qwil::group_remove(list, names[i], i % 4 == 0);
    ref.remove(names[i], i % 4 == 0);
  }
  EXPECT_EQ(walk(list), ref.groups);
}

}  // namespace
