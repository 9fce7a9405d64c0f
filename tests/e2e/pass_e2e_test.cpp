// The whole program over real directories of zip files: what ends up on disk,
// what is printed, the exit code, and that an interrupted run loses nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_helper.h"

namespace {

using qwil_e2e::Member;
using qwil_e2e::RunResult;
using qwil_e2e::TestBed;
using Names = std::vector<std::string>;

const char* kGreat = "Great tool\r\nVersion 1.0\r\n";
// Blanks and inner line ends of kGreat turn into \xFF and the last line end is dropped. The
// literal is split before 1.0 because a hex escape would take the digit 1 as part of itself.
const std::string kGreatLine = "Great\xFFtool\xFFVersion\xFF" "1.0";

class Pass : public ::testing::Test {
 protected:
  void SetUp() override {
    TestBed::need_zip_tools();
  }
  TestBed bed;
};

// a.zip holds FILE_ID.DIZ, b.zip only DESC.SDI, c.zip neither.
void make_three(TestBed& bed) {
  // With file_id.diz tried before desc.sdi, a.zip costs one unpacker run, b.zip two and c.zip two.
  bed.make_zip("a.zip", {{"FILE_ID.DIZ", kGreat}, {"A.TXT", "a"}});
  bed.make_zip("b.zip", {{"DESC.SDI", "Only sdi\r\n"}});
  bed.make_zip("c.zip", {{"C.TXT", "c"}});
}

TEST_F(Pass, FirstRunThenSecondRunDescribesNothingAgain) {
  make_three(bed);
  bed.write_file("readme.txt", "not an archive");
  RunResult r = bed.run({"*.*"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // Unrelated names come out in reverse order, the last one first. readme.txt has no unpacker and
  // gets the same \xFF text as an archive without a description.
  const std::string expected = "readme.txt \xFF\r\nc.zip \xFF\r\nb.zip Only\xFFsdi\r\na.zip " + kGreatLine + "\r\n";
  EXPECT_EQ(bed.read_file("descript.ion"), expected);
  EXPECT_EQ(bed.attributes("descript.ion"), 0x22);  // a new file is hidden + archive
  EXPECT_EQ(bed.unpacker_runs(), (Names{"-t c.zip file_id.diz", "-t c.zip desc.sdi", "-t b.zip file_id.diz",
                                        "-t b.zip desc.sdi", "-t a.zip file_id.diz"}));
  // The extracted file_id.diz and desc.sdi must be gone again, along with any temporary file.
  EXPECT_EQ(bed.names(), (Names{"a.zip", "b.zip", "c.zip", "descript.ion", "readme.txt"}));

  // Every file has its entry now, and the hidden destination file is not
  // selected itself.
  RunResult again = bed.run({"*.*"});
  ASSERT_EQ(again.code, 0) << again.out << again.err;
  EXPECT_EQ(bed.read_file("descript.ion"), expected);
  // Still the 2 + 2 + 1 = 5 runs of the first pass: the log is shared by both runs, so one more
  // unpacker call would show here.
  EXPECT_EQ(bed.unpacker_runs().size(), 5u);
  EXPECT_TRUE(bed.temp_files().empty());
}

TEST_F(Pass, DescribeAllReplacesOnlyTheSelectedFilesEntries) {
  bed.make_zip("a.zip", {{"FILE_ID.DIZ", kGreat}});
  bed.make_zip("b.zip", {{"B.TXT", "b"}});
  // The old lines end in a bare LF on purpose; the carried-over entries are expected with CR LF.
  // gone.zip has no file on disk and must be kept all the same.
  const char* old_file = "gone.zip Kept\na.zip Old\n";
  struct Case {
    std::vector<std::string> args;
    std::string expected;
    size_t runs;
  } cases[] = {
      {{"-n", "*.zip"}, "gone.zip Kept\r\nb.zip \xFF\r\na.zip " + kGreatLine + "\r\n", 3},
      {{"*.zip"}, "gone.zip Kept\r\na.zip Old\r\nb.zip \xFF\r\n", 3 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // Each case starts from the same old file. With -n the entry for a.zip is made anew and moves
    // to its place among the new ones; without it the old text stays and only b.zip is unpacked.
    bed.write_file("descript.ion", old_file);
    RunResult r = bed.run(c.args);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(bed.read_file("descript.ion"), c.expected);
    // The log is not cleared between cases: the first takes 1 run for a.zip and 2 for b.zip, the
    // second adds 2 for b.zip, which makes 5.
    EXPECT_EQ(bed.unpacker_runs().size(), c.runs);
  }
}

TEST_F(Pass, SmartAndVerySmartFamilies) {
  // 40 + 40 + 20 = 100 characters fill two rows of 40 and a part of a third. -s puts all 100 on
  // the line of game1.zip, while -v gives each of the three archives one row.
  const std::string a(40, 'A'), b(40, 'B'), c(20, 'C');
  struct Case {
    const char* option;
    std::string expected;
    size_t runs;
  } cases[] = {
      {"-s", "game1.zip " + a + b + c + "\r\n", 1},
      {"-v", "game1.zip " + a + "\r\ngame2.zip " + b + "\r\ngame3.zip " + c + "\r\n", 1},
      {"-q", "game1.zip " + a + b + c + "\r\ngame2.zip \xFF\r\ngame3.zip \xFF\r\n", 1 + 2 + 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.option);
    // A bed of its own keeps log and destination file apart, so the run counts are per case here.
    // -q shows the family without either option: 1 run for game1.zip and 2 for each of the others.
    TestBed family;
    family.make_zip("game1.zip", {{"FILE_ID.DIZ", a + b + c}});
    family.make_zip("game2.zip", {{"DISK2.DAT", "2"}});
    family.make_zip("game3.zip", {{"DISK3.DAT", "3"}});
    RunResult r = family.run({k.option, "game*.zip"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(family.read_file("descript.ion"), k.expected);
    EXPECT_EQ(family.unpacker_runs().size(), k.runs);
    EXPECT_EQ(family.unpacker_runs()[0], "-t game1.zip file_id.diz");
  }
}

// The user's own description files, in every case, are moved out of the way,
// never taken for an archive's description, and come back as they were.
TEST_F(Pass, UsersDescriptionFilesAreMovedAsideAndBack) {
  // x.zip is the one that matters: it holds no description, so any user's file still lying there
  // would be taken for its own. The expected \xFF shows that none was.
  bed.make_zip("x.zip", {{"X.TXT", "x"}});
  bed.make_zip("y.zip", {{"FILE_ID.DIZ", "Inside\r\n"}});
  // These two names differ only in case, so the test needs a file system that tells them apart.
  bed.write_file("FILE_ID.DIZ", "USER UPPER\r\n");
  bed.write_file("file_id.diz", "user lower\r\n");
  bed.write_file("Desc.Sdi", "user sdi\r\n");
  RunResult r = bed.run({"*.zip"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(bed.read_file("descript.ion"), "y.zip Inside\r\nx.zip \xFF\r\n");
  EXPECT_EQ(bed.read_file("FILE_ID.DIZ"), "USER UPPER\r\n");
  EXPECT_EQ(bed.read_file("file_id.diz"), "user lower\r\n");
  EXPECT_EQ(bed.read_file("Desc.Sdi"), "user sdi\r\n");
  // The names must come back in their exact spelling, with no extracted copy beside them.
  EXPECT_EQ(bed.names(), (Names{"Desc.Sdi", "FILE_ID.DIZ", "descript.ion", "file_id.diz", "x.zip", "y.zip"}));
}

TEST_F(Pass, OldFileAttributesAreKept) {
  bed.write_file("descript.ion", "a.zip Old\r\n");
  // The attributes are set after the text is written, because the file is read-only from then on.
  bed.set_attributes("descript.ion", 0x23);  // read-only, hidden, archive
  bed.make_zip("b.zip", {{"FILE_ID.DIZ", kGreat}});
  RunResult r = bed.run({"*.zip"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(bed.read_file("descript.ion"), "a.zip Old\r\nb.zip " + kGreatLine + "\r\n");
  // The new file takes over all three bits of the old one, read-only included; a fresh destination
  // file would have 0x22.
  EXPECT_EQ(bed.attributes("descript.ion"), 0x23);
}

TEST_F(Pass, DestinationThatReceivesNothingIsDeleted) {
  // With an empty nodestext an archive without a description gets no line at all, so nothing
  // reaches the destination file.
  bed.write_ini("nodestext=\r\n");
  bed.make_zip("x.zip", {{"X.TXT", "x"}});
  // The first case starts with no old file. In the second the old file holds a name without a
  // description, which is not carried over, so the output is empty again.
  for (const char* old_file : {"", "nameonly\r\n"}) {
    SCOPED_TRACE(old_file);
    if (*old_file) bed.write_file("descript.ion", old_file);
    RunResult r = bed.run({"*.zip"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // Neither an empty descript.ion nor the old one may remain; the first case also has to leave
    // the directory clean for the second.
    EXPECT_EQ(bed.names(), Names{"x.zip"});
  }
}

TEST_F(Pass, UpperCaseDestinationIsCarriedOverUnderItsName) {
  bed.write_file("DESCRIPT.ION", "a.zip Old\r\n");
  bed.make_zip("b.zip", {{"FILE_ID.DIZ", kGreat}});
  RunResult r = bed.run({"*.zip"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(bed.read_file("DESCRIPT.ION"), "a.zip Old\r\nb.zip " + kGreatLine + "\r\n");
  // A second, lower-case descript.ion beside the old file would show up here.
  EXPECT_EQ(bed.names(), (Names{"DESCRIPT.ION", "b.zip"}));
}

// A name with a blank is written in quotes and found again on the next run;
// one that the line format cannot hold is passed over with a message.
TEST_F(Pass, NamesWithBlanksAreQuotedAndRecognised) {
  bed.make_zip("my file.zip", {{"FILE_ID.DIZ", kGreat}});
  bed.make_zip("say\"hi\".zip", {});
  bed.make_zip("two\nlines.zip", {});
  // The first round writes the quoted entry and the second has to match it with the file name;
  // otherwise the archive would be unpacked again.
  for (int round = 0; round < 2; ++round) {
    RunResult r = bed.run({"*.zip"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(bed.read_file("descript.ion"), "\"my file.zip\" " + kGreatLine + "\r\n");
    EXPECT_NE(r.err.find("Skipping say\"hi\".zip"), std::string::npos) << r.err;
    // The line break in the name is shown as the four characters \x0A, so the message stays on one
    // line.
    EXPECT_NE(r.err.find("Skipping two\\x0Alines.zip"), std::string::npos) << r.err;
  }
  // One run over both rounds: the quoted entry was recognised, and the two skipped archives were
  // never handed to the unpacker.
  EXPECT_EQ(bed.unpacker_runs(), Names{"-t my file.zip file_id.diz"});
}

// Display mode without a terminal draws nothing but writes the same file.
TEST_F(Pass, DisplayModeWritesTheSameFile) {
  make_three(bed);
  // start() sends standard output to a file, so there is no terminal to draw on. none*.arj matches
  // nothing, which must not change the exit code.
  RunResult r = bed.run({"-d", "*.zip", "none*.arj"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(bed.read_file("descript.ion"), "c.zip \xFF\r\nb.zip Only\xFFsdi\r\na.zip " + kGreatLine + "\r\n");
}

// Depth first, in byte order, hidden directories too, symbolic links never.
TEST_F(Pass, RecursionVisitsRealSubdirectoriesInOrder) {
  for (const char* d : {"one/deep", "two", ".hidden"}) std::filesystem::create_directories(bed.path(d));
  bed.make_zip("top.zip", {});
  bed.make_zip("one/b.zip", {});
  bed.make_zip("one/deep/c.zip", {});
  bed.make_zip("two/d.zip", {});
  bed.make_zip(".hidden/e.zip", {});
  // The target is relative to the link's own directory, so link leads to work/one. Following it
  // would describe b.zip and c.zip a second time.
  std::filesystem::create_directory_symlink("one", bed.path("link"));
  RunResult r = bed.run({"-r", "*.zip"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  size_t hidden = r.out.find("Changing to .hidden:\n"), one = r.out.find("Changing to one:\n"),
         deep = r.out.find("Changing to deep:\n"), two = r.out.find("Changing to two:\n");
  // Checking two alone is enough: npos is the largest size_t, so if one of the other texts were
  // missing, the chain of comparisons below would fail.
  ASSERT_NE(two, std::string::npos) << r.out;
  EXPECT_LT(hidden, one);
  EXPECT_LT(one, deep);
  EXPECT_LT(deep, two);
  EXPECT_EQ(r.out.find("Changing to link"), std::string::npos);
  Names archives;
  // Only the first name tried is counted, so each archive appears once. In "-t top.zip
  // file_id.diz" the name starts at 3 and the next blank is at 10, which gives the 7 characters
  // top.zip.
  for (const std::string& run : bed.unpacker_runs())
    if (run.find("file_id.diz") != std::string::npos) archives.push_back(run.substr(3, run.find(' ', 3) - 3));
  // The starting directory comes first, then .hidden, as a dot sorts before letters, and one is
  // finished with its deep before two.
  EXPECT_EQ(archives, (Names{"top.zip", "e.zip", "b.zip", "c.zip", "d.zip"}));
  EXPECT_EQ(bed.read_file("descript.ion"), "top.zip \xFF\r\n");
  EXPECT_EQ(bed.read_file("one/deep/descript.ion"), "c.zip \xFF\r\n");
  EXPECT_EQ(bed.read_file(".hidden/descript.ion"), "e.zip \xFF\r\n");
}

TEST_F(Pass, SpecificationsAreDescribedInTheirOwnDirectories) {
  for (const char* d : {"sub", "other"}) std::filesystem::create_directories(bed.path(d));
  bed.make_zip("sub/a.zip", {});
  bed.make_zip("other/b.zip", {});
  bed.make_zip("c.zip", {});
  // The third directory does not exist: that gives a chdir message on standard error, while the
  // other specifications are still worked off and the exit code stays 0.
  RunResult r = bed.run({"c.zip", "sub/*.zip", "missing/*.zip", bed.path("other") + "/*.zip"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("chdir: "), std::string::npos) << r.err;
  EXPECT_EQ(bed.read_file("sub/descript.ion"), "a.zip \xFF\r\n");
  EXPECT_EQ(bed.read_file("other/descript.ion"), "b.zip \xFF\r\n");
  EXPECT_EQ(bed.read_file("descript.ion"), "c.zip \xFF\r\n");
  // The last specification's directory comes first.
  Names runs = bed.unpacker_runs();
  // Each of the three archives lacks both names and takes two runs, so entries 0, 2 and 4 are the
  // first attempts. The ASSERT also guards the indexing below.
  ASSERT_EQ(runs.size(), 6u);
  EXPECT_EQ(runs[0], "-t b.zip file_id.diz");
  EXPECT_EQ(runs[2], "-t a.zip file_id.diz");
  EXPECT_EQ(runs[4], "-t c.zip file_id.diz");
}

// An unpacker that cannot be started ends the run with code 2 in the middle
// of the pass: the directory is exactly as it was before.
TEST_F(Pass, MissingUnpackerLeavesTheDirectoryAsItWas) {
  for (bool old_file : {true, false}) {
    SCOPED_TRACE(old_file ? "with an old file" : "without");
    TestBed b;
    // This prog2 line follows the one for testunz and replaces it; no program of that name is on
    // the private PATH.
    b.write_ini("prog2=nosuchunz\r\n");
    b.make_zip("b.zip", {});
    // The user's file has to be back although the run ends early, after such files have been moved
    // aside.
    b.write_file("file_id.diz", "user's own\r\n");
    if (old_file) {
      b.write_file("descript.ion", "a.zip Old\n");
      b.set_attributes("descript.ion", 0x23);
    }
    RunResult r = b.run({"*.zip"});
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("Can't execute NOSUCHUNZ. Are you sure this file is in your path ?\n"), std::string::npos)
        << r.out;
    if (old_file) {
      EXPECT_EQ(b.read_file("descript.ion"), "a.zip Old\n");
      EXPECT_EQ(b.attributes("descript.ion"), 0x23);
    }
    EXPECT_EQ(b.read_file("file_id.diz"), "user's own\r\n");
    // Without an old file there must be no descript.ion at all, not even an empty or half-written
    // one.
    const Names left = old_file ? Names{"b.zip", "descript.ion", "file_id.diz"} : Names{"b.zip", "file_id.diz"};
    EXPECT_EQ(b.names(), left);
  }
}

// A destination name that holds no file (here a directory) is no file of
// the pass's to replace: the folder is named and skipped whole, exit 4.
TEST_F(Pass, DestinationThatIsNoFileSkipsTheFolder) {
  for (const char* ini : {"", "destinationfile=nodir/descript.ion\r\n"}) {
    // A path is refused and the default kept.
    SCOPED_TRACE(ini);
    TestBed b;
    b.write_ini(ini);
    std::filesystem::create_directory(b.path("descript.ion"));
    b.write_file("descript.ion/keep", "inside");
    b.make_zip("a.zip", {{"FILE_ID.DIZ", kGreat}});
    b.write_file("FILE_ID.DIZ", "user's own\r\n");
    RunResult r = b.run({"*.zip"});
    EXPECT_EQ(r.code, 4) << r.out << r.err;
    EXPECT_NE(r.err.find("Skipping the folder .: descript.ion is a directory; nothing in it was changed.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(b.read_file("descript.ion/keep"), "inside");
    EXPECT_EQ(b.names(), (Names{"FILE_ID.DIZ", "a.zip", "descript.ion"}));
    EXPECT_TRUE(b.unpacker_runs().empty());
  }
}

// SIGTERM while the unpacker runs (it has already extracted its file): the
// child is stopped, the pass undone, and the run ends with 128 + 15.
TEST_F(Pass, SigtermDuringAnUnpackerRunLosesNothing) {
  bed.write_file("descript.ion", "a.zip Old\r\n");
  bed.set_attributes("descript.ion", 0x23);
  bed.write_file("FILE_ID.DIZ", "user's own\r\n");
  bed.make_zip("b.zip", {});
  bed.make_zip("c.zip", {{"FILE_ID.DIZ", kGreat}});
  std::string mark = bed.root() + "/started";
  pid_t pid = bed.start({"*.zip"}, {"STUB_MARK=" + mark, "STUB_SLEEP=20"});
  ASSERT_TRUE(bed.wait_for(mark));
  kill(pid, SIGTERM);
  RunResult r = bed.finish(pid);
  EXPECT_EQ(r.code, 128 + SIGTERM) << r.out << r.err;
  EXPECT_EQ(bed.read_file("descript.ion"), "a.zip Old\r\n");
  EXPECT_EQ(bed.attributes("descript.ion"), 0x23);
  EXPECT_EQ(bed.read_file("FILE_ID.DIZ"), "user's own\r\n");
  EXPECT_EQ(bed.names(), (Names{"FILE_ID.DIZ", "b.zip", "c.zip", "descript.ion"}));
}

// The unpacker the example configuration uses: Info-ZIP unzip, extracting
// the member whatever its case under the lower-case name asked for.
TEST_F(Pass, RealUnzip) {
  // These lines override prog2 and opt2 of the test unpacker. unzip writes no log, so the test can
  // judge only by the files left on disk.
  bed.write_ini("prog2=unzip\r\nopt2=-o -C -j -LL -qq\r\n");
  make_three(bed);
  RunResult r = bed.run({"*.zip"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(bed.read_file("descript.ion"), "c.zip \xFF\r\nb.zip Only\xFFsdi\r\na.zip " + kGreatLine + "\r\n");
  EXPECT_EQ(bed.names(), (Names{"a.zip", "b.zip", "c.zip", "descript.ion"}));
}

// A second run over the same directory waits for the first, then carries
// its entries over: nothing is lost to the race.
TEST_F(Pass, ConcurrentRunsOverOneDirectoryLoseNothing) {
  bed.make_zip("a.zip", {{"FILE_ID.DIZ", "First\r\n"}});
  bed.make_zip("b.zip", {{"FILE_ID.DIZ", "Second\r\n"}});
  std::string mark = bed.root() + "/first-started";
  // The first run's unpacker holds until the second run says it waits.
  pid_t first = bed.start({"a.zip"}, {"STUB_MARK=" + mark, "STUB_HOLD=" + bed.err_path(1)}, ".", 0);
  ASSERT_TRUE(bed.wait_for(mark));
  pid_t second = bed.start({"b.zip"}, {}, ".", 1);
  RunResult r1 = bed.finish(first, 0);
  RunResult r2 = bed.finish(second, 1);
  ASSERT_EQ(r1.code, 0) << r1.out << r1.err;
  ASSERT_EQ(r2.code, 0) << r2.out << r2.err;
  EXPECT_EQ(bed.read_file("descript.ion"), "a.zip First\r\nb.zip Second\r\n");
  EXPECT_NE(r2.err.find("Waiting for another qwil run"), std::string::npos) << r2.err;
  EXPECT_TRUE(bed.temp_files().empty());
}

}  // namespace
