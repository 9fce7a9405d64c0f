/*
 * Checks the decisions made from the environment, the command line and the built-in values before
 * archives are handled. The functions take their input as arguments, so the cases need no
 * environment changes and no child process. The settings tests fill a local object, run one
 * function on it and compare the fields, leaving the global settings alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.h"
#include "run/run.h"

namespace {

TEST(HomeDir, QwilPathElseTheUsersConfigurationFolderNeverTheCurrentOne) {
  // A null pointer stands for an unset variable and "" for an empty one; the table expects the
  // same fallback for both.
  struct Case {
    const char* qwil_path;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/opt/qwil", "/x", "/h", "/opt/qwil/"},
      {"/opt/qwil/", nullptr, nullptr, "/opt/qwil/"},
      {"/", nullptr, nullptr, "/"},
      {"conf", nullptr, nullptr, "conf/"},  // the user's own choice
      {nullptr, "/home/u/cfg", "/home/u", "/home/u/cfg/qwil/"},
      {"", "/home/u/cfg/", "/home/u", "/home/u/cfg/qwil/"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/qwil/"},
      {nullptr, "", "/home/u/", "/home/u/.config/qwil/"},
      // Relative values would name a folder below the current one.
      {nullptr, "cfg", "/home/u", "/home/u/.config/qwil/"},
      {nullptr, nullptr, ".", ""},
      {nullptr, nullptr, "", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qwil::make_home_dir(c.qwil_path, c.xdg, c.home), c.expected)
        << (c.qwil_path ? c.qwil_path : "(unset)") << " " << (c.xdg ? c.xdg : "(unset)") << " "
        << (c.home ? c.home : "(unset)");
  }
  // The ".." is kept as text, not resolved, and an empty program folder gives an empty data
  // folder.
  EXPECT_EQ(qwil::make_data_dir("/usr/local/bin"), "/usr/local/bin/../share/qwil/");
  EXPECT_EQ(qwil::make_data_dir(""), "");
}

TEST(SpecList, LastWordFirst) {
  char* argv[] = {const_cast<char*>("qwil"), const_cast<char*>("-d"),
                  const_cast<char*>("a*.zip"), const_cast<char*>("b*.zip"),
                  const_cast<char*>("c.arj"), nullptr};
  // The last argument is the index of the first specification, so words 4, 3 and 2 come out in
  // that order. An index equal to the count leaves an empty list.
  EXPECT_EQ(qwil::build_spec_list(5, argv, 2),
            (std::vector<std::string>{"c.arj", "b*.zip", "a*.zip"}));
  EXPECT_EQ(qwil::build_spec_list(5, argv, 4), (std::vector<std::string>{"c.arj"}));
  EXPECT_TRUE(qwil::build_spec_list(5, argv, 5).empty());
}

TEST(Defaults, BuiltInValues) {
  qwil::Settings s;
  // These leftovers prove that set_defaults overwrites old values and clears unused slots, not
  // just the fields that have a default.
  s.quiet = 1;
  s.archivers[0].prog = "left over";
  s.desc_names[5] = "left.over";
  qwil::set_defaults(s);
  EXPECT_EQ(s.quiet, 0);
  EXPECT_EQ(s.maximumlines, 100);
  EXPECT_EQ(s.charactersneeded, 4);
  EXPECT_EQ(s.nodestext, "\xFF");
  EXPECT_EQ(s.destinationfile, "descript.ion");
  EXPECT_EQ(s.desc_names[0], "file_id.diz");
  EXPECT_EQ(s.desc_names[1], "desc.sdi");
  for (int i = 2; i < qwil::kDescNames; ++i) EXPECT_EQ(s.desc_names[i], "") << i;
  for (int i = 0; i < qwil::kSlots; ++i) {
    const qwil::ArchiverSlot& a = s.archivers[i];
    if (i == 1) {
      EXPECT_EQ(a.prog, "pkunzip");
      EXPECT_EQ(a.opt, "-- -+ -)");
      EXPECT_EQ(a.ext, "zip");
    } else {
      // The joined string is empty only if all three parts are.
      EXPECT_EQ(a.prog + a.opt + a.ext, "") << i;
    }
  }
}

TEST(SettleSettings, MaximumLinesCapAndTruncate) {
  struct Case {
    int16_t lines_in;
    int truncate;
    int16_t lines_out;
    int filllines;
  };
  // Values above 100 are cut to 100 and smaller ones, 0 included, are kept. Truncate switches
  // filllines on whatever the line count, as {7, 1} and {32767, 1} show.
  for (Case c : {Case{250, 0, 100, 0}, Case{100, 0, 100, 0}, Case{7, 1, 7, 1},
                 Case{0, 0, 0, 0}, Case{32767, 1, 100, 1}}) {
    qwil::Settings s;
    qwil::set_defaults(s);
    s.maximumlines = c.lines_in;
    s.truncate = c.truncate;
    qwil::settle_settings(s);
    EXPECT_EQ(s.maximumlines, c.lines_out) << c.lines_in;
    EXPECT_EQ(s.filllines, c.filllines) << c.lines_in;
  }
}

}  // namespace
