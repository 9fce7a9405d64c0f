// Carrying old destination entries over: which lines survive, byte for byte,
// and how the groups of the directory change.
#include "descfile/carry_over.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/settings.h"
#include "descfile/entry_name.h"
#include "descfile/output.h"
#include "platform/files.h"
#include "select/groups.h"
#include "support/file_bytes.h"
#include "support/temp_dir_test.h"

namespace {

using qwil::GroupList;

using qwil_test::read_bytes;
using qwil_test::write_bytes;

// Every name left in the groups, in walk order.
std::vector<std::string> names_left(const GroupList& list) {
  std::vector<std::string> out;
  for (auto* g = list.head; g; g = g->next)
    for (auto* e = g->first; e; e = e->next) out.push_back(e->name);
  return out;
}

class CarryOver : public qwil_test::InTempDir {
 protected:
  CarryOver() : InTempDir("qwcarry") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(InTempDir::SetUp());
    qwil::set_defaults(qwil::settings);
  }
  void TearDown() override {
    qwil::groups_free(list_);
  }

  // Runs the carry-over of old_bytes (nullptr: no old file) over the groups
  // of names; returns the bytes of the new file.
  // put_back (when given) is then handed to put_back_replaced.
  std::string carry(const char* old_bytes, const std::vector<std::string>& names, bool replace,
                    const char* put_back = nullptr) {
    return old_bytes ? carry_bytes(old_bytes, names, replace, put_back) : carry_from(-1, names, replace, put_back);
  }
  std::string carry_bytes(const std::string& old_bytes, const std::vector<std::string>& names, bool replace,
                          const char* put_back = nullptr) {
    write_bytes(dir_ + "/old", old_bytes);
    return carry_from(qwil::open_text(dir_ + "/old"), names, replace, put_back);
  }
  std::string carry_from(int old_handle, const std::vector<std::string>& names, bool replace, const char* put_back) {
    for (const auto& n : names) qwil::group_insert(list_, n);
    int new_handle = qwil::create_text(dir_ + "/new");
    if (replace)
      qwil::replace_old_entries(list_, old_handle, new_handle);
    else
      qwil::keep_old_entries(list_, old_handle, new_handle);
    if (put_back) qwil::put_back_replaced(new_handle, put_back);
    qwil::put_output(new_handle, nullptr);
    qwil::close_file(new_handle);
    if (old_handle >= 0) qwil::close_file(old_handle);
    return read_bytes(dir_ + "/new");
  }

  GroupList list_;
};

TEST_F(CarryOver, KeptEntryStaysAndItsFileLeavesTheGroups) {
  EXPECT_EQ(carry("readme.zip Old text\r\n", {"readme.zip", "other.zip"}, false),
            "readme.zip Old text\r\n");
  EXPECT_EQ(names_left(list_), std::vector<std::string>{"other.zip"});
}

TEST_F(CarryOver, ReplacedEntryIsDroppedAndItsFileStays) {
  EXPECT_EQ(carry("readme.zip Old text\r\nkeep.arj Other\r\n", {"readme.zip"}, true),
            "keep.arj Other\r\n");
  EXPECT_EQ(names_left(list_), std::vector<std::string>{"readme.zip"});
}

// Lines without a blank are dropped, everything else is copied as it stands
// (LF-only lines come out with CR LF, a last line without LF gets one, text
// after Ctrl-Z is gone), in both modes.
TEST_F(CarryOver, LinesWithoutABlankAreDroppedOthersCopied) {
  const char* old_file =
      "nameonly.zip\n"
      "\n"
      " starts with a blank\n"
      "gone.lzh \xFF\xB3 high bytes\n"
      "last.zip no line end";
  const char* expected =
      " starts with a blank\r\n"
      "gone.lzh \xFF\xB3 high bytes\r\n"
      "last.zip no line end\r\n";
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "keep");
    qwil::groups_free(list_);
    EXPECT_EQ(carry(old_file, {"nameonly.zip"}, replace), expected);
    // The dropped line did not take its file out of the groups.
    EXPECT_EQ(names_left(list_), std::vector<std::string>{"nameonly.zip"});
  }
}

// A file that could not be looked into gets its dropped lines back, once,
// after the carried ones.
TEST_F(CarryOver, ReplacedEntryPutBack) {
  EXPECT_EQ(carry("a.zip Old A\r\nkeep.arj Other\r\na.zip Second A\r\n", {"a.zip", "b.zip"}, true, "a.zip"),
            "keep.arj Other\r\na.zip Old A\r\na.zip Second A\r\n");
  qwil::groups_free(list_);
  EXPECT_EQ(carry("a.zip Old A\r\n", {"a.zip"}, true, "b.zip"), "");
}

// A NUL byte is text like any other: the entry holding it is copied whole
// and the entries after it stay separate lines.
TEST_F(CarryOver, NulByteInAnOldEntry) {
  std::string old_file = std::string("a.zip one\0two\r\n", 16) + std::string(5000, 'x') + " long\r\nb.zip three\r\n";
  std::string expected = old_file;
  EXPECT_EQ(carry_bytes(old_file, {"b.zip"}, false), expected);
  EXPECT_TRUE(names_left(list_).empty());
}

// In the old file a Ctrl-Z is a byte of its entries; only a run of Ctrl-Z
// (CR and LF among them) that reaches the end is the DOS end mark, dropped.
// The reading goes by blocks of 64 KiB: a run that crosses one is looked at
// whole.
TEST_F(CarryOver, OnlyTheEndMarkOfCtrlZIsDropped) {
  const std::string block = "a.zip " + std::string(65535 - 6, 'x');  // 65535 bytes
  const std::string many_lfs(70000, '\n');
  struct Case {
    std::string old_file, carried;
    std::vector<std::string> left;  // of the groups a.zip, b.zip
  } cases[] = {
      {"a.zip first\r\n\x1A" "b.zip later\r\n", "a.zip first\r\n\x1A" "b.zip later\r\n", {"b.zip"}},
      {"a.zip one\x1Atwo\r\nb.zip later\r\n", "a.zip one\x1Atwo\r\nb.zip later\r\n", {}},
      {"a.zip x\x1A\r\n\x1A\x1A" "b.zip y\r\n\x1A", "a.zip x\x1A\r\n\x1A\x1A" "b.zip y\r\n", {"b.zip"}},
      {"a.zip first\r\n\x1A", "a.zip first\r\n", {"b.zip"}},
      {"a.zip first\r\n\x1A\r\n\x1A\x1A\n\x1A", "a.zip first\r\n", {"b.zip"}},
      {"a.zip first\x1A", "a.zip first\r\n", {"b.zip"}},
      {"a.zip first\x1A\r\n", "a.zip first\r\n", {"b.zip"}},
      {"\x1A\x1A\r\n", "", {"b.zip", "a.zip"}},
      {block + "\x1A\r\n\x1A\r\n b.zip y\r\n", block + "\x1A\r\n b.zip y\r\n", {"b.zip"}},
      {block + "\x1A\r\n\x1A\r\n", block + "\r\n", {"b.zip"}},
      {"a.zip x\x1A" + many_lfs + "b.zip y", "a.zip x\x1A\r\nb.zip y\r\n", {}},
      {"a.zip x\x1A" + many_lfs + "\x1A", "a.zip x\r\n", {"b.zip"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    qwil::groups_free(list_);
    EXPECT_EQ(carry_bytes(cases[i].old_file, {"a.zip", "b.zip"}, false), cases[i].carried);
    EXPECT_EQ(names_left(list_), cases[i].left);
  }
}

TEST_F(CarryOver, NoOldFileOrEmptyOneCarriesNothing) {
  EXPECT_EQ(carry(nullptr, {"a.zip"}, false), "");
  EXPECT_EQ(carry("", {"a.zip"}, false), "");
  EXPECT_EQ(names_left(list_), (std::vector<std::string>{"a.zip", "a.zip"}));
}

// One entry of a volume spares the whole set only in Smart and VerySmart.
TEST_F(CarryOver, WholeGroupLeavesInSmartModes) {
  struct Case {
    int smart, verysmart;
    std::vector<std::string> left;
  } cases[] = {
      {0, 0, {"prog.a02", "prog.arj"}},
      {1, 0, {}},
      {0, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "smart " << c.smart << " verysmart " << c.verysmart);
    qwil::groups_free(list_);
    qwil::settings.smart = c.smart;
    qwil::settings.verysmart = c.verysmart;
    EXPECT_EQ(carry("prog.a01 Part one\r\n", {"prog.arj", "prog.a01", "prog.a02"}, false),
              "prog.a01 Part one\r\n");
    EXPECT_EQ(names_left(list_), c.left);
  }
}

TEST_F(CarryOver, TwoEntriesForOneFile) {
  const char* old_file = "a.zip first\r\na.zip second\r\n";
  EXPECT_EQ(carry(old_file, {"a.zip", "b.zip"}, false), old_file);
  EXPECT_EQ(names_left(list_), std::vector<std::string>{"b.zip"});
  qwil::groups_free(list_);
  EXPECT_EQ(carry(old_file, {"a.zip"}, true), "");
}

// Names are matched byte for byte: an upper-case entry is another file's.
TEST_F(CarryOver, NamesMatchExactly) {
  EXPECT_EQ(carry("FOO.ZIP Upper\r\n", {"foo.zip"}, true), "FOO.ZIP Upper\r\n");
  EXPECT_EQ(names_left(list_), std::vector<std::string>{"foo.zip"});
}

TEST_F(CarryOver, QuotedNameIsMatchedWhole) {
  const char* old_file = "\"my file.zip\" Spaced name\r\nmy other.zip Bare\r\n";
  EXPECT_EQ(carry(old_file, {"my file.zip", "my"}, false), old_file);
  // "my other.zip" written bare stands for a file named "my".
  EXPECT_TRUE(names_left(list_).empty());
  qwil::groups_free(list_);
  EXPECT_EQ(carry(old_file, {"my file.zip"}, true), "my other.zip Bare\r\n");
}

TEST_F(CarryOver, LineLongerThanOneBlockIsCopiedWhole) {
  std::string text(9000, 'x');
  std::string old_file = "big.zip " + text + "\n" + "next.zip n\n";
  EXPECT_EQ(carry(old_file.c_str(), {"big.zip"}, false),
            "big.zip " + text + "\r\n" + "next.zip n\r\n");
  EXPECT_TRUE(names_left(list_).empty());
}

TEST(CarryOverNames, QuotingAndReadingBack) {
  struct Case {
    const char* name;
    const char* written;
  } cases[] = {
      {"plain.zip", "plain.zip"},
      {"my file.zip", "\"my file.zip\""},
      {" lead.zip", "\" lead.zip\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qwil::quote_name(c.name), c.written);
    EXPECT_EQ(qwil::entry_name(std::string(c.written) + " desc"), c.name);
  }
  EXPECT_EQ(qwil::entry_name("\"unclosed.zip desc"), "\"unclosed.zip");
  EXPECT_EQ(qwil::entry_name("nodesc"), "nodesc");
}

}  // namespace
