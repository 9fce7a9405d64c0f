// The archive run against real zip archives: the tests' logging stub
// unpacker on a private PATH (and once real unzip) extracts the members;
// the destination file is read back from disk.
#include "extract/archive_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/settings.h"
#include "descfile/output.h"
#include "platform/console.h"
#include "platform/dirwatch.h"
#include "platform/files.h"
#include "platform/process.h"
#include "screen/main_screen.h"
#include "select/groups.h"
#include "support/file_bytes.h"
#include "support/stub_unpacker.h"
#include "support/temp_dir.h"
#include "support/zip_maker.h"

namespace {

namespace fs = std::filesystem;
using qwil::settings;

const std::string F(1, '\xFF');

using Members = std::vector<qwil_test::Member>;

class ArchiveRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    ASSERT_FALSE(root_.empty());
    work_ = root_ + "/work";
    fs::create_directories(work_);
    fs::create_directories(root_ + "/bin");
    fs::create_directories(root_ + "/stage");
    qwil_test::install_stub_unpacker(root_ + "/bin/stubzip");
    old_cwd_ = fs::current_path();
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    setenv("PATH", (root_ + "/bin:/usr/bin:/bin").c_str(), 1);
    setenv("STUB_LOG", (root_ + "/log").c_str(), 1);
    unsetenv("STUB_MODE");
    setenv("STUB_EXIT", "3", 1);  // a failure code of its own does not hide what it extracted
    fs::current_path(work_);
    std::ofstream("secret") << "SECRET";

    qwil::set_defaults(settings);
    settings.archivers[1] = {"stubzip", "-- -+ -)", "zip"};
    settings.quiet = 1;  // the converted-description report is checked on its own
    qwil::discard_output();
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    setenv("PATH", old_path_.c_str(), 1);
    qwil::groups_free(list_);
    unsetenv("STUB_EXIT");
  }

  // A zip named name in the working directory holding the members.
  void make_zip(const std::string& name, const Members& members) {
    ASSERT_TRUE(qwil_test::make_zip(work_ + "/" + name, members, root_ + "/stage", {"other.txt", "x"}));
  }

  // Runs describe_groups over names (inserted in this order) and gives the
  // destination file's bytes; printed gets standard output.
  std::string describe(const std::vector<std::string>& names) {
    for (const std::string& n : names) qwil::group_insert(list_, n);
    int dest = qwil::create_text("descript.ion");
    EXPECT_GE(dest, 0);
    testing::internal::CaptureStdout();
    qwil::describe_groups(list_, dest, qwil::starts_unpacker(list_));
    qwil::put_output(dest, nullptr);
    printed_ = testing::internal::GetCapturedStdout();
    qwil::close_file(dest);
    return qwil_test::read_bytes("descript.ion");
  }

  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::ifstream in(root_ + "/log");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  // Names in the working directory other than the test's own files.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(work_)) {
      std::string n = e.path().filename();
      if (n != "descript.ion" && n != "secret" && n.find(".zip") == std::string::npos &&
          n.find(".arj") == std::string::npos && n.find(".a0") == std::string::npos)
        out.push_back(n);
    }
    return out;
  }

  qwil_test::TempDir temp_{"qwrun"};  // removed after TearDown
  std::string root_, work_, old_path_, printed_;
  fs::path old_cwd_;
  qwil::GroupList list_;
};

TEST_F(ArchiveRun, ArgumentListAndLineOfTheDefaultCase) {
  settings.quiet = 0;
  make_zip("foo.zip", {{"FILE_ID.DIZ", "Great tool\r\nVersion 1.0\r\n"}});
  const std::string desc = "Great" + F + "tool" + F + "Version" + F + "1.0";
  EXPECT_EQ(describe({"foo.zip"}), "foo.zip " + desc + "\r\n");
  EXPECT_EQ(calls(), std::vector<std::string>{"stubzip <--> <-+> <-)> <foo.zip> <file_id.diz>"});
  EXPECT_NE(printed_.find("Converted description: \n\"" + desc + "\" (22 chars)"), std::string::npos);
  EXPECT_TRUE(leftovers().empty());
}

struct Scenario {
  const char* what;
  Members members;
  const char* mode;
  std::string description;
  size_t calls;
};

// One archive per case: what the unpacker leaves behind, how many names are
// tried, and that nothing bearing a description-file name is left.
TEST_F(ArchiveRun, ExtractionAttempts) {
  const Members diz = {{"FILE_ID.DIZ", "from diz"}};
  const Members sdi = {{"DESC.SDI", "from sdi"}};
  const std::string from_diz = "from" + F + "diz", from_sdi = "from" + F + "sdi";
  const std::vector<Scenario> cases = {
      {"upper-case writer, first name", diz, "upper", from_diz, 1},
      {"only desc.sdi: renamed to the first name", sdi, "", from_sdi, 2},
      {"only DESC.SDI written in capitals", sdi, "upper", from_sdi, 2},
      {"neither: nodestext", {}, "", F, 2},
      {"both cases written: the twin is removed", diz, "twin", from_diz, 1},
      {"symlink under file_id.diz: removed unread", sdi, "symlink", from_sdi, 2},
      {"FIFO under file_id.diz: removed unread", {}, "fifo", F, 2},
      {"empty directory under file_id.diz: removed", sdi, "dir", from_sdi, 2},
      {"empty file: nodestext", {{"file_id.diz", ""}}, "", F, 1},
  };
  for (const Scenario& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(root_ + "/log");
    qwil::groups_free(list_);
    make_zip("a1.zip", c.members);
    if (*c.mode) setenv("STUB_MODE", c.mode, 1); else unsetenv("STUB_MODE");
    EXPECT_EQ(describe({"a1.zip"}), "a1.zip " + c.description + "\r\n");
    EXPECT_EQ(calls().size(), c.calls);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    std::ifstream secret("secret");
    std::string s;
    secret >> s;
    EXPECT_EQ(s, "SECRET");
  }
}

// A variant such as File_id.diz is found both where the directory is listed
// (few entries) and where the variants are looked up one by one (many).
TEST_F(ArchiveRun, MixedCaseVariantInSmallAndBigDirectories) {
  setenv("STUB_MODE", "mixed", 1);
  make_zip("h1.zip", {{"FILE_ID.DIZ", "first"}});
  make_zip("h2.zip", {{"DESC.SDI", "second"}});
  const std::string want = "h2.zip second\r\nh1.zip first\r\n";
  EXPECT_EQ(describe({"h1.zip", "h2.zip"}), want);
  EXPECT_TRUE(leftovers().empty());
  for (int i = 0; i < 600; ++i) std::ofstream("fill" + std::to_string(i) + ".zip");
  qwil::groups_free(list_);
  EXPECT_EQ(describe({"h1.zip", "h2.zip"}), want);
  EXPECT_TRUE(leftovers().empty());
}

// Whatever case the unpacker writes in, the same file is taken with the
// directory watch as without it (a small directory listed, the variants of a
// big one tried one by one): the same lines, nothing left, also when the
// unpacker wrote a second copy under another case ("pair").
TEST_F(ArchiveRun, CaseVariantsWithAndWithoutTheWatch) {
  make_zip("h1.zip", {{"FILE_ID.DIZ", "first"}});
  make_zip("h2.zip", {{"DESC.SDI", "second"}});
  make_zip("h3.zip", {});
  const std::string want = "h1.zip first\r\nh2.zip second\r\nh3.zip " + F + "\r\n";
  for (const char* mode : {"upper", "mixed", "twin", "pair"}) {
    setenv("STUB_MODE", mode, 1);
    for (bool big : {false, true}) {
      if (big)
        for (int i = 0; i < 600; ++i) std::ofstream("fill" + std::to_string(i) + ".zip");
      std::string lines[2];
      std::vector<std::string> left[2];
      for (int watched = 0; watched < 2; ++watched) {
        SCOPED_TRACE(std::string(mode) + (big ? ", big" : ", small") +
                     (watched ? ", watched" : ", not watched"));
        qwil::set_dirwatch_enabled(watched == 1);
        qwil::groups_free(list_);
        lines[watched] = describe({"h3.zip", "h2.zip", "h1.zip"});
        left[watched] = leftovers();
        for (const std::string& n : left[watched]) fs::remove(n);
        // "pair" writes the member twice in two cases: the second copy must
        // not be left for h3.zip to take as its own.
        EXPECT_EQ(lines[watched], want);
        EXPECT_TRUE(left[watched].empty());
      }
      qwil::set_dirwatch_enabled(true);
      EXPECT_EQ(lines[1], lines[0]) << mode << (big ? ", big" : ", small");
      EXPECT_EQ(left[1], left[0]) << mode << (big ? ", big" : ", small");
    }
    for (int i = 0; i < 600; ++i) fs::remove("fill" + std::to_string(i) + ".zip");
  }
}

TEST_F(ArchiveRun, ADirectoryWithContentIsLeftAloneAndNotRead) {
  setenv("STUB_MODE", "fulldir", 1);
  make_zip("a1.zip", {});
  EXPECT_EQ(describe({"a1.zip"}), "a1.zip " + F + "\r\n");
  EXPECT_TRUE(fs::is_directory("file_id.diz"));
  std::ifstream inside("file_id.diz/inside");
  std::string s;
  inside >> s;
  EXPECT_EQ(s, "keep");
}

TEST_F(ArchiveRun, NoArchiverNineNamesAndEmptyNodestext) {
  settings.quiet = 0;
  make_zip("b1.zip", {});
  std::ofstream("readme.txt") << "plain";
  // Groups are walked newest first: readme.txt, then b1.zip.
  EXPECT_EQ(describe({"b1.zip", "readme.txt"}), "readme.txt " + F + "\r\nb1.zip " + F + "\r\n");
  EXPECT_EQ(calls().size(), 2u);
  EXPECT_NE(printed_.find("Sorry, I can't find file_id.diz nor any other description file."),
            std::string::npos);

  fs::remove(root_ + "/log");
  qwil::groups_free(list_);
  settings.quiet = 1;
  for (int k = 2; k < qwil::kDescNames; ++k) settings.desc_names[k] = "name" + std::to_string(k);
  settings.nodestext.clear();
  EXPECT_EQ(describe({"b1.zip", "readme.txt"}), "");
  std::vector<std::string> log = calls();
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log[8], "stubzip <--> <-+> <-)> <b1.zip> <name8>");
}

TEST_F(ArchiveRun, EmptyOptionTextAndDashName) {
  settings.archivers[1].opt = "";
  make_zip("-x.zip", {{"file_id.diz", "dash"}});
  EXPECT_EQ(describe({"-x.zip"}), "-x.zip dash\r\n");
  EXPECT_EQ(calls(), std::vector<std::string>{"stubzip <./-x.zip> <file_id.diz>"});
}

TEST_F(ArchiveRun, MaximumLinesCutsTheLine) {
  make_zip("c1.zip", {{"file_id.diz", std::string(100, 'z')}});
  settings.maximumlines = 1;
  EXPECT_EQ(describe({"c1.zip"}), "c1.zip " + std::string(40, 'z') + "\r\n");
  qwil::groups_free(list_);
  settings.maximumlines = 0;
  EXPECT_EQ(describe({"c1.zip"}), "c1.zip \r\n");
  qwil::groups_free(list_);
  settings.maximumlines = -3;
  EXPECT_EQ(describe({"c1.zip"}), "c1.zip \r\n");
}

TEST_F(ArchiveRun, QuietModeSilencesTheUnpacker) {
  setenv("STUB_MODE", "chatty", 1);
  make_zip("d1.zip", {});
  describe({"d1.zip"});
  EXPECT_EQ(printed_.find("CHATTY"), std::string::npos);
  qwil::groups_free(list_);
  settings.quiet = 0;
  describe({"d1.zip"});
  EXPECT_NE(printed_.find("CHATTY"), std::string::npos);
}

TEST_F(ArchiveRun, StartFailure) {
  settings.archivers[1].prog = "no-such-unpacker";
  make_zip("e1.zip", {});
  // Quiet: a run that did not start learnt nothing; no line, and the file is
  // named for the exit code.
  const size_t named = qwil::files_not_looked_into().size();
  EXPECT_EQ(describe({"e1.zip"}), "");
  ASSERT_EQ(qwil::files_not_looked_into().size(), named + 1);
  EXPECT_EQ(qwil::files_not_looked_into().back(),
            "e1.zip could not be looked into: its unpacker no-such-unpacker could not be started (No such file "
            "or directory); it gets no new entry.");

  settings.quiet = 0;
  qwil::groups_free(list_);
  qwil::group_insert(list_, "e1.zip");
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the message goes to standard output
        qwil::describe_groups(list_, -1, qwil::starts_unpacker(list_));
      },
      testing::ExitedWithCode(2),
      "^Can't execute NO-SUCH-UNPACKER\\. Are you sure this file is in your path \\?\n$");
}

TEST_F(ArchiveRun, SignalDuringTheUnpackerEndsTheRun) {
  setenv("STUB_MODE", "signal", 1);
  make_zip("f1.zip", {});
  qwil::group_insert(list_, "f1.zip");
  EXPECT_EXIT(
      {
        qwil::install_signal_handlers();
        qwil::describe_groups(list_, -1, qwil::starts_unpacker(list_));
      },
      testing::ExitedWithCode(128 + 15), "");
  EXPECT_EQ(calls().size(), 1u);  // stopped right after the first unpacker run
}

TEST_F(ArchiveRun, SmartModeExtractsFromTheMainVolume) {
  settings.smart = 1;
  settings.archivers[0] = {"stubzip", "", "arj,a00"};
  make_zip("prog.arj", {{"FILE_ID.DIZ", "Main volume"}});
  std::ofstream("prog.a01") << "vol";
  std::ofstream("prog.a02") << "vol";
  EXPECT_EQ(describe({"prog.a01", "prog.arj", "prog.a02"}), "prog.arj Main" + F + "volume\r\n");
  EXPECT_EQ(calls(), std::vector<std::string>{"stubzip <prog.arj> <file_id.diz>"});
}

struct Spread {
  int members;
  size_t length;
  int maximumlines;
  std::vector<size_t> parts;  // characters each member's line holds
};

// The spread itself is tested on its own (destination_lines_test); here the
// group's description reaches it from the archive, a long one cut as read.
TEST_F(ArchiveRun, VerySmartSpreadsRowsOverTheMembers) {
  settings.verysmart = 1;
  const std::vector<Spread> cases = {
      {3, 100, 100, {40, 40, 20}},
      {2, 5000, 100, {40, 3999}},
  };
  for (const Spread& c : cases) {
    SCOPED_TRACE(std::to_string(c.members) + " members, " + std::to_string(c.length));
    qwil::groups_free(list_);
    settings.maximumlines = static_cast<int16_t>(c.maximumlines);
    std::string text;
    for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
    std::vector<std::string> names;
    for (int i = 1; i <= c.members; ++i) names.push_back("disk" + std::to_string(i) + ".zip");
    for (size_t i = 0; i < names.size(); ++i)
      make_zip(names[i], i == 0 ? Members{{"file_id.diz", text}} : Members{});
    std::string want;
    const std::string flat = text.substr(0, 4054);
    size_t p = 0;
    for (size_t i = 0; i < c.parts.size(); ++i) {
      want += names[i] + " " + flat.substr(p, c.parts[i]) + "\r\n";
      p += c.parts[i];
    }
    EXPECT_EQ(describe(names), want);
  }
}

TEST_F(ArchiveRun, UnstorableNamesAreSkippedWithAMessage) {
  std::ofstream("a\"q.txt") << "x";
  testing::internal::CaptureStderr();
  EXPECT_EQ(describe({"a\"q.txt"}), "");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Skipping a\"q.txt"), std::string::npos);

  qwil::groups_free(list_);
  testing::internal::CaptureStderr();
  EXPECT_EQ(describe({"b\x1b\n.txt"}), "");
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Skipping b\\x1B\\x0A.txt"), std::string::npos);
}

// Text of one screen row from column left to right (from 1).
std::string screen_text(int row, int left, int right) {
  std::string out;
  for (int col = left; col <= right; ++col) out += static_cast<char>(qwil::cell_at(col, row).ch);
  return out;
}

TEST_F(ArchiveRun, DisplayModeMessagesAndWindow) {
  settings.display = 1;
  settings.quiet = 0;
  qwil::console_reset();
  qwil::progress_total = 2;
  std::ofstream("readme.txt") << "plain";
  make_zip("g1.zip", {{"file_id.diz", "shown"}});
  EXPECT_EQ(describe({"readme.txt", "g1.zip"}), "g1.zip shown\r\nreadme.txt " + F + "\r\n");
  EXPECT_EQ(screen_text(7, 3, 37), "readme.txt   doesn't have a known  ");
  EXPECT_EQ(screen_text(4, 19, 30), "readme  .txt");
  EXPECT_EQ(screen_text(5, 19, 30), "g1      .zip");
  EXPECT_EQ(screen_text(14, 15, 17), "  2");

  // Quiet: no message, but the window is the whole screen again.
  qwil::groups_free(list_);
  settings.quiet = 1;
  qwil::console_reset();
  qwil::set_window(1, 16, 80, 25);
  describe({"readme.txt"});
  qwil::ConsoleState state;
  qwil::get_console_state(state);
  EXPECT_EQ(state.left, 1);
  EXPECT_EQ(state.top, 1);
  EXPECT_EQ(state.bottom, 25);
  EXPECT_EQ(screen_text(7, 3, 12), std::string(10, ' '));

  settings.quiet = 0;
  settings.archivers[1].prog = "gone";
  qwil::groups_free(list_);
  qwil::group_insert(list_, "g1.zip");
  EXPECT_EXIT(qwil::describe_groups(list_, -1, qwil::starts_unpacker(list_)), testing::ExitedWithCode(2),
              "Can't execute GONE\\. Are you sure this file is in your path \\?");
}

// Real unzip as the slot's program, with an archive whose name starts with
// '-', one whose name holds a blank, and one holding a symbolic link.
TEST_F(ArchiveRun, RealUnzip) {
  settings.archivers[1] = {"unzip", "-o -C -j -LL -qq", "zip"};
  make_zip("-x.zip", {{"FILE_ID.DIZ", "Dash archive"}});
  make_zip("my file.zip", {{"File_Id.Diz", "Blank name"}});
  EXPECT_EQ(describe({"-x.zip", "my file.zip"}),
            "\"my file.zip\" Blank" + F + "name\r\n-x.zip Dash" + F + "archive\r\n");
  EXPECT_TRUE(leftovers().empty());

  const std::string stage = root_ + "/stage";
  fs::remove_all(stage);
  fs::create_directories(stage);
  fs::create_symlink("secret", stage + "/file_id.diz");
  ASSERT_EQ(std::system(("cd '" + stage + "' && zip -q -y link.zip file_id.diz").c_str()), 0);
  fs::rename(stage + "/link.zip", work_ + "/link.zip");
  qwil::groups_free(list_);
  EXPECT_EQ(describe({"link.zip"}), "link.zip " + F + "\r\n");
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(fs::is_symlink("file_id.diz"));
}

}  // namespace
