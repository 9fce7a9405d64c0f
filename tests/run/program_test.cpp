// The built program as a user runs it: banner, configuration, exit codes and
// the refusal of over-long input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

using qwil_test::ChildResult;
using qwil_test::TempDir;

namespace {

const std::string kBanner =
    "QWILnotes v1.8 - puts the descriptions inside your archives into descript.ion\n";

// GoogleTest builds a new fixture object for each test, so every test starts with its own home and
// work folders and no configuration file in either.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so a missing binary shows as skipped
    // rather than failed.
    if (access(QWIL_BIN, X_OK) != 0) GTEST_SKIP() << "qwil is not built: " << QWIL_BIN;
  }
  // Runs qwil in the work directory with home as QWIL_PATH.
  ChildResult qwil(const std::vector<std::string>& args, const std::string& home) {
    return qwil_test::run_program_file(QWIL_BIN, args, {"QWIL_PATH=" + home}, work.path());
  }
  // The folder must bring its own final '/', since the file name is joined straight on. An empty
  // folder leaves the bare name QWIL.INI.
  std::string not_found(const std::string& home_dir) {
    return "\nSorry, I can't find " + home_dir +
           "QWIL.INI. Please add the right\nexport QWIL_PATH=/path/ to your ~/.profile.\n\n";
  }
  TempDir home, work;
};

TEST_F(Program, BannerFirstThenTheConfigurationMessage) {
  ChildResult r = qwil({}, home.path());
  EXPECT_EQ(r.exit_code, 0);
  // rfind with position 0 can match only at the very start, so this is a "starts with" check;
  // whatever the run prints afterwards is left open.
  EXPECT_EQ(r.out.rfind(kBanner + not_found(home.path() + "/"), 0), 0u) << r.out;

  // Unset or empty: the user's configuration folder, never the current
  // directory (a qwil.ini there stays unread).
  qwil_test::write_bytes(work.path() + "/qwil.ini", "quiet=yes\n");
  // An entry without '=' stands for an unset variable, while "QWIL_PATH=" below sets it to an
  // empty value. The unusable HOME shows that XDG_CONFIG_HOME is preferred.
  ChildResult unset = qwil_test::run_program_file(
      QWIL_BIN, {}, {"QWIL_PATH", "XDG_CONFIG_HOME=" + home.path(), "HOME=/nonexistent"}, work.path());
  EXPECT_EQ(unset.out.rfind(kBanner + not_found(home.path() + "/qwil/"), 0), 0u) << unset.out;
  ChildResult empty = qwil_test::run_program_file(
      QWIL_BIN, {}, {"QWIL_PATH=", "XDG_CONFIG_HOME", "HOME=" + home.path()}, work.path());
  EXPECT_EQ(empty.out.rfind(kBanner + not_found(home.path() + "/.config/qwil/"), 0), 0u) << empty.out;
  // With none of the three variables there is no folder to name, so the message shows the file
  // name alone.
  ChildResult no_home =
      qwil_test::run_program_file(QWIL_BIN, {}, {"QWIL_PATH", "XDG_CONFIG_HOME", "HOME"}, work.path());
  EXPECT_EQ(no_home.out.rfind(kBanner + not_found(""), 0), 0u) << no_home.out;

  // The same run setup now finds a configuration, so the banner must remain and the message about
  // QWIL.INI must go.
  qwil_test::write_bytes(home.path() + "/qwil.ini", "quiet=yes\n");
  ChildResult quiet = qwil({"-h"}, home.path());
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.out.rfind(kBanner, 0), 0u);
  EXPECT_EQ(quiet.out.find("QWIL.INI"), std::string::npos) << quiet.out;
}

TEST_F(Program, ARunOverSpecificationsEndsWithCode0) {
  // An unpacker that extracts nothing: every archive gets the no-description text.
  qwil_test::write_bytes(home.path() + "/qwil.ini", "prog2=true\nnodestext=none\n");
  qwil_test::write_bytes(work.path() + "/a1.zip", "");
  qwil_test::write_bytes(work.path() + "/b1.zip", "");
  ChildResult r = qwil({"-q", "b*.zip", "a*.zip"}, home.path());
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Binary mode keeps the carriage returns, which the checks below expect at the end of each
  // entry.
  std::ifstream in(work.path() + "/descript.ion", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Searching for each entry leaves their order open, although the specifications are given with b
  // before a.
  EXPECT_NE(text.find("a1.zip none\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("b1.zip none\r\n"), std::string::npos) << text;
}

TEST_F(Program, OptionErrorsAndBadNumbers) {
  ChildResult bad_letter = qwil({"-x"}, home.path());
  // An unknown letter is only reported and the run still ends with 0, unlike a malformed number,
  // which ends it with 10.
  EXPECT_EQ(bad_letter.exit_code, 0);
  EXPECT_EQ(bad_letter.err, "get command line option: Invalid argument\n");

  ChildResult bad_number = qwil({"-c5x", "a.zip"}, home.path());
  EXPECT_EQ(bad_number.exit_code, 10);
  // The whole output is compared, so nothing may be printed after the number is refused.
  EXPECT_EQ(bad_number.out, kBanner + not_found(home.path() + "/") +
                                "Sorry can't parse option. Bad character: x.\n");

  // The blank after 50 is enough to make the number malformed: values from the configuration file
  // are held to the same digits-only rule as those on the command line.
  qwil_test::write_bytes(home.path() + "/qwil.ini", "maximumlines=50 \n");
  EXPECT_EQ(qwil({"a.zip"}, home.path()).exit_code, 10);
}

TEST_F(Program, OverlongHomeDirectoryAndWordsAreRefused) {
  // 58 characters and the '/' make 59: accepted.
  const std::string fits = "/" + std::string(57, 'h');
  ChildResult ok = qwil({}, fits);
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.out.rfind(kBanner + not_found(fits + "/"), 0), 0u);

  // The default folders have no such bound.
  const std::string deep = home.path() + "/" + std::string(200, 'd');
  ChildResult xdg = qwil_test::run_program_file(QWIL_BIN, {}, {"QWIL_PATH", "XDG_CONFIG_HOME=" + deep},
                                                work.path());
  EXPECT_EQ(xdg.exit_code, 0);
  EXPECT_EQ(xdg.out.rfind(kBanner + not_found(deep + "/qwil/"), 0), 0u) << xdg.out;

  // The bound includes the final '/', whether given or added: fits + "h" has 59 characters and
  // grows to 60, and fits + "h/" has 60 already.
  for (const std::string& path : {fits + "h", fits + "h/", std::string(5000, 'x')}) {
    ChildResult r = qwil({}, path);
    EXPECT_EQ(r.exit_code, 1) << path.size();
    // Nothing but the banner appears, so the refusal comes before the message about a missing
    // configuration.
    EXPECT_EQ(r.out, kBanner);
    EXPECT_NE(r.err.find("QWIL_PATH is too long"), std::string::npos) << r.err;
  }

  // A word of 4013 characters fits; one more is refused before anything runs.
  ChildResult longest = qwil({"-c" + std::string(4011, '0')}, home.path());
  EXPECT_EQ(longest.exit_code, 0);
  ChildResult too_long = qwil({"-q", std::string(4014, 'w') + ".zip"}, home.path());
  EXPECT_EQ(too_long.exit_code, 1);
  EXPECT_EQ(too_long.out, kBanner);
  // Words are counted from 1 after the program name, so "-q" is word 1 and the long one is word 2.
  EXPECT_NE(too_long.err.find("command-line word 2 is too long"), std::string::npos)
      << too_long.err;
}

TEST_F(Program, HelpAndVersionAsWholeWordsBeforeTheFirstSpecification) {
  qwil_test::write_bytes(home.path() + "/qwhelp.txt", "the help text\n");
  struct Case {
    std::vector<std::string> args;
    const char* shows;  // "version", "help" or "run"
  };
  // "--version" wins even when "--help" stands before it.
  const Case cases[] = {
      {{"--version"}, "version"},
      {{"-q", "--version", "a.zip"}, "version"},
      {{"--help", "--version"}, "version"},
      {{"--help"}, "help"},
      {{"--help", "a.zip"}, "help"},
      {{"-q", "--help", "a.zip"}, "help"},
      // After the first specification, or after "--", they are file names.
      {{"a.zip", "--version"}, "run"},
      {{"--", "--version"}, "run"},
      {{"-c", "--version", "a.zip"}, "run"},  // the argument of -c: a bad number
      // Not whole words.
      {{"--versions", "a.zip"}, "run"},
      {{"--helpme", "a.zip"}, "run"},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& a : c.args) words += a + " ";
    SCOPED_TRACE(words);
    ChildResult r = qwil(c.args, home.path());
    if (std::string(c.shows) == "version") {
      EXPECT_EQ(r.exit_code, 0);
      // The version line stands alone here, without the banner that other runs begin with.
      EXPECT_EQ(r.out, "QWILnotes v1.8\n");
      EXPECT_EQ(r.err, "");
    } else if (std::string(c.shows) == "help") {
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_NE(r.out.find("the help text"), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "");
    } else {
      // Exit codes are not compared for these cases, since they differ: the one with "-c" stops at
      // a bad number.
      EXPECT_EQ(r.out.find("the help text"), std::string::npos) << r.out;
      // The line break matters: the banner also holds "QWILnotes v1.8" but goes on with " - puts",
      // so it does not match.
      EXPECT_EQ(r.out.find("QWILnotes v1.8\n"), std::string::npos) << r.out;
    }
  }
}

}  // namespace
