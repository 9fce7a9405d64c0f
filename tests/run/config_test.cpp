/*
 * Checks what reading a configuration file does to the global settings and what it prints, with
 * each read done in a child process because a bad number ends the process. The child sets the
 * defaults, reads the file, then prints a marker and the settings as name=value lines. The parent
 * cuts the output at the marker, turns the second half into a map and compares it with the dump of
 * a second child that read nothing. A table of cases therefore lists just the fields that change.
 * The last test skips the dump and prints three settings itself, since it needs its own
 * directories.
 */
#include "run/config.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "base/settings.h"
#include "descfile/field_reader.h"

using qwil_test::TempDir;

namespace {

// Divides what read_config printed from the dump in the same output. The leading newline puts the
// marker on a line of its own even after a message without a line end.
const char kMarker[] = "\n--settings--\n";

// Every field qwil.ini can reach, one "name=value" line each.
void dump_settings(const qwil::Settings& s) {
  // Printed after read_config has returned, so its absence tells config_run that the process ended
  // during the read.
  std::printf("%s", kMarker);
  const std::pair<const char*, int> flags[] = {
      {"blanks", s.blanks},         {"display", s.display},
      {"excludenoninfo", s.excludenoninfo}, {"filllines", s.filllines},
      {"describe_all", s.describe_all},     {"pause", s.pause},
      {"quiet", s.quiet},           {"recursesubdirs", s.recursesubdirs},
      {"smart", s.smart},           {"truncate", s.truncate},
      {"verysmart", s.verysmart},   {"help", s.help},           {"utf8", s.utf8},
      {"charactersneeded", s.charactersneeded}, {"maximumlines", s.maximumlines},
  };
  for (auto [name, value] : flags) std::printf("%s=%d\n", name, value);
  std::printf("nodestext=%s\ndestinationfile=%s\n", s.nodestext.c_str(),
              s.destinationfile.c_str());
  // Description names are numbered from 0 here, while the slots below are numbered from 1 to match
  // the keys: prog2 is archivers[1].
  for (int i = 0; i < qwil::kDescNames; ++i) std::printf("desc%d=%s\n", i, s.desc_names[i].c_str());
  for (int i = 0; i < qwil::kSlots; ++i) {
    const qwil::ArchiverSlot& a = s.archivers[i];
    std::printf("prog%d=%s\nopt%d=%s\next%d=%s\n", i + 1, a.prog.c_str(), i + 1, a.opt.c_str(),
                i + 1, a.ext.c_str());
  }
}

// If the child ends before the dump, fields stays empty and messages holds the whole output.
struct ConfigRun {
  int exit_code;
  std::string messages;                      // what read_config printed, home_dir shown as %H
  std::map<std::string, std::string> fields; // the settings afterwards
  std::map<std::string, std::string> defaults;
};

// Cuts each line at its first "=", so "nodestext=No description = none" gives the value "No
// description = none". Lines without "=" are dropped, which lets the marker line pass through when
// a whole output is parsed.
std::map<std::string, std::string> parse_dump(const std::string& text) {
  std::map<std::string, std::string> fields;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    start = end + 1;
  }
  return fields;
}

// The search goes on behind the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty: an empty one is found at every position and the loop would not
// end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Reads ini_text as the qwil.ini (file name ini_name) of a fresh home
// directory in a child; presets are flags set before reading.
enum class Ini { File, Missing, Directory };
// With Ini::Missing neither branch below makes anything, so the home directory stays empty. The
// directory lives until both children have ended.
ConfigRun config_run(const std::string& ini_text, const std::string& ini_name = "qwil.ini",
                     Ini kind = Ini::File) {
  TempDir dir;
  if (kind == Ini::File) qwil_test::write_bytes(dir.path() + "/" + ini_name, ini_text);
  if (kind == Ini::Directory) mkdir((dir.path() + "/" + ini_name).c_str(), 0755);
  const std::string home = dir.path() + "/";
  // Each call forks anew, so the settings changed in one child reach neither the parent nor the
  // other child.
  auto run = [&](bool read) {
    return qwil_test::run_in_child([&] {
      qwil::set_defaults(qwil::settings);
      qwil::settings.home_dir = home;
      if (read) qwil::read_config();
      dump_settings(qwil::settings);
    });
  };
  qwil_test::ChildResult r = run(true);
  ConfigRun out;
  out.exit_code = r.exit_code;
  size_t marker = r.out.find(kMarker);
  // Without a marker substr takes the whole output. The home path differs from run to run, so it
  // becomes %H to let the expected messages be constants.
  out.messages = replace_all(r.out.substr(0, marker), home, "%H");
  // sizeof counts the closing NUL of kMarker, which is not in the output, hence the minus 1.
  if (marker != std::string::npos) out.fields = parse_dump(r.out.substr(marker + sizeof kMarker - 1));
  out.defaults = parse_dump(run(false).out);
  return out;
}

// The message names QWIL.INI in capitals whatever case the file on disk has. %H already includes
// the final "/".
const std::string kRead = "%HQWIL.INI read successfully.\n\n";

struct IniCase {
  std::string ini;
  std::string messages;
  std::map<std::string, std::string> changed;  // fields that differ from the defaults
};

// Makes control and non-ASCII bytes visible; the character must be unsigned so that bytes from
// 0x80 up pass the range test and print as two hex digits. check_cases compares fields in this
// form too, so only the first 120 characters of the escaped text count there.
std::string show(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n') out += "\\n";
    else if (c < 0x20 || c >= 0x7F) { char hex[8]; std::snprintf(hex, sizeof hex, "\\x%02X", c); out += hex; }
    else out += static_cast<char>(c);
  }
  return out.size() > 120 ? out.substr(0, 120) + "..." : out;
}

// For files whose reading returns normally; a case that should end the process needs its own loop,
// as in BadNumberEndsWithCode10.
void check_cases(const std::vector<IniCase>& cases) {
  for (const IniCase& c : cases) {
    SCOPED_TRACE("ini: " + show(c.ini));
    ConfigRun r = config_run(c.ini);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.messages, c.messages);
    // With no fields the loop below would check nothing, so this stops here; the remaining cases
    // of the table are then not run.
    ASSERT_FALSE(r.fields.empty());
    // Goes through the dump, so a field missing from changed must still have its default, which
    // catches side effects of a line. A name in changed that dump_settings does not print is not
    // looked at.
    for (const auto& [name, value] : r.fields) {
      auto want = c.changed.find(name);
      const std::string& expected = want != c.changed.end() ? want->second : r.defaults[name];
      EXPECT_EQ(show(value), show(expected)) << name;
    }
  }
}

// Keys match in any case but values must match exactly: "Yes" and "yes " set nothing and bring no
// message. A set quiet or a success message is thus part of each expectation. onlynewfiles works
// in reverse, its "no" setting describe_all. The literal is split after \x1a because the d of
// "display" would otherwise be read as another hex digit.
TEST(ReadConfig, FlagKeysAndValues) {
  check_cases({
      {"", kRead, {}},
      {";just a comment\n;another=one\n", kRead, {}},
      {"quiet=yes\n", "", {{"quiet", "1"}}},
      {"Quiet=yes\n", "", {{"quiet", "1"}}},
      {"QUIET=yes\n", "", {{"quiet", "1"}}},
      {"quiet=Yes\nquiet=no\nquiet=yes \n", kRead, {}},
      {"display=yes\ntruncate=yes\nfilllines=yes\nexcludenoninfo=yes\n"
       "recursesubdirs=yes\nblanks=yes\npause=yes\n",
       kRead,
       {{"display", "1"}, {"truncate", "1"}, {"filllines", "1"}, {"excludenoninfo", "1"},
        {"recursesubdirs", "1"}, {"blanks", "1"}, {"pause", "1"}}},
      {"mode=smart\n", kRead, {}},
      {"mode=Smart\n", kRead, {{"smart", "1"}}},
      {"mode=VerySmart\n", kRead, {{"verysmart", "1"}}},
      {"onlynewfiles=yes\n", kRead, {}},
      {"onlynewfiles=no\n", kRead, {{"describe_all", "1"}}},
      // A later line never clears a flag.
      {"pause=yes\npause=no\n", kRead, {{"pause", "1"}}},
      // CR LF line ends read as LF; nothing after a Ctrl-Z is seen.
      {"quiet=yes\r\nblanks=yes\r\n\x1a" "display=yes\n", "", {{"quiet", "1"}, {"blanks", "1"}}},
      // Lines without "=" and empty lines pass without a word; the last line
      // counts without its line end.
      {"no equals here\n\n\nblanks=yes\ndisplay=yes", kRead, {{"blanks", "1"}, {"display", "1"}}},
      // An unsupported key is reported even with quiet.
      {"quiet=yes\nfoo=bar\n", "Sorry, option foo not supported.\n", {{"quiet", "1"}}},
  });
}

// An empty number reads as 0, and of two lines for one number the later wins. Text values keep
// their case, and only the exact "utf8" sets the flag, which a later "cp437" does not clear.
TEST(ReadConfig, NumbersAndTexts) {
  check_cases({
      {"charactersneeded=12\nmaximumlines=250\n", kRead,
       {{"charactersneeded", "12"}, {"maximumlines", "250"}}},
      {"maximumlines=\n", kRead, {{"maximumlines", "0"}}},
      {"MaximumLines=50\nmaximumlines=7", kRead, {{"maximumlines", "7"}}},
      {"nodestext=\n", kRead, {{"nodestext", ""}}},
      {"nodestext=No description = none\n", kRead, {{"nodestext", "No description = none"}}},
      {"destinationfile=files.bbs\n", kRead, {{"destinationfile", "files.bbs"}}},
      {"DestinationFile=Files.BBS\n", kRead, {{"destinationfile", "Files.BBS"}}},
      {"encoding=utf8\n", kRead, {{"utf8", "1"}}},
      {"Encoding=utf8\nencoding=cp437\n", kRead, {{"utf8", "1"}}},
      {"encoding=UTF8\n", kRead, {}},
  });
}

// A refusal is reported but does not stop the read: blanks=yes on the next line still counts, and
// the success message follows. In the list cases info.txt is a good name, yet desc0 must keep its
// default.
TEST(ReadConfig, FileNamesThatAreNoPlainNamesAreRefused) {
  const std::string refused = "must be a plain file name, without \"/\" and not \".\" or \"..\"; line ignored.\n";
  std::vector<IniCase> cases;
  for (const char* path : {"../evil.ion", "/tmp/x", "sub/desc.ion", ".", "..", "a/"}) {
    cases.push_back({std::string("destinationfile=") + path + "\nblanks=yes\n",
                     "Sorry, the value of option destinationfile " + refused + kRead, {{"blanks", "1"}}});
    // One such name refuses the whole list.
    cases.push_back({std::string("descriptionfiles=info.txt,") + path + "\n",
                     "Sorry, the value of option descriptionfiles " + refused + kRead, {}});
  }
  // Dots inside a name are fine.
  cases.push_back({"destinationfile=...ion\ndescriptionfiles=.diz,a..b\n", kRead,
                   {{"destinationfile", "...ion"}, {"desc0", ".diz"}, {"desc1", "a..b"}}});
  check_cases(cases);
}

// Extensions are put in lower case and each digit becomes 0, so "ARJ,A01" is stored as "arj,a00"
// and "r09,7z" as "r00,0z"; prog and opt are kept as written. Slot numbers run from 1 to 9. Blanks
// before "=" belong to the key, which is why "quiet = yes" is reported with two spaces after
// quiet.
TEST(ReadConfig, ArchiverSlots) {
  check_cases({
      {"ext1=ARJ,A01\nprog1=unarj\nopt1=e -y\n", kRead,
       {{"ext1", "arj,a00"}, {"prog1", "unarj"}, {"opt1", "e -y"}}},
      {"ext2=zip,ZIP\n", kRead, {{"ext2", "zip,zip"}}},
      {"Prog2=UnZip\nopt2=-o -C\n", kRead, {{"prog2", "UnZip"}, {"opt2", "-o -C"}}},
      {"prog9=nine\next9=r09,7z\n", kRead, {{"prog9", "nine"}, {"ext9", "r00,0z"}}},
      {"prog0=x\n", "Sorry, option prog0 not supported.\n" + kRead, {}},
      {"ext10=x\n", "Sorry, option ext10 not supported.\n" + kRead, {}},
      {"speed3=x\n", "Sorry, option speed3 not supported.\n" + kRead, {}},
      {"Speed=x\n", "Sorry, option speed not supported.\n" + kRead, {}},
      {"=value\n", "Sorry, option  not supported.\n" + kRead, {}},
      {"quiet = yes\n", "Sorry, option quiet  not supported.\n" + kRead, {}},
  });
}

// Names are put in lower case and only the first nine are taken, the tenth and eleventh dropping
// without a message. An empty name between commas takes a place, but a final comma opens no
// further one. The last case has 13 characters, the longest name allowed.
TEST(ReadConfig, DescriptionFileNames) {
  check_cases({
      {"descriptionfiles=info.txt\n", kRead, {{"desc0", "info.txt"}}},
      {"descriptionfiles=FILE_ID.DIZ,Read.Me,x\n", kRead,
       {{"desc0", "file_id.diz"}, {"desc1", "read.me"}, {"desc2", "x"}}},
      {"descriptionfiles=a,,b\n", kRead, {{"desc0", "a"}, {"desc1", ""}, {"desc2", "b"}}},
      {"descriptionfiles=x,\n", kRead, {{"desc0", "x"}}},
      {"descriptionfiles=,\n", kRead, {{"desc0", ""}}},
      {"descriptionfiles=\n", kRead, {}},
      {"descriptionfiles=1,2,3,4,5,6,7,8,9,10,11\n", kRead,
       {{"desc0", "1"}, {"desc1", "2"}, {"desc2", "3"}, {"desc3", "4"}, {"desc4", "5"},
        {"desc5", "6"}, {"desc6", "7"}, {"desc7", "8"}, {"desc8", "9"}}},
      {"descriptionfiles=abcdefghi.txt\n", kRead, {{"desc0", "abcdefghi.txt"}}},
  });
}

// If the rest after the first "=" were taken as a line of its own, quiet would be set and the
// success message would be missing.
TEST(ReadConfig, CommentWithTwoEqualsIsSkippedWhole) {
  check_cases({
      {";old=quiet=yes\nblanks=yes\n", kRead, {{"blanks", "1"}}},
      {";a=b=c", kRead, {}},
  });
}

// Tries both sides of the limit: 59 characters are stored, 60 are refused and leave the default.
// The key is named in lower case, so Prog3 is reported as prog3.
TEST(ReadConfig, OverlongValueIsRefusedWithTheKeyNamed) {
  const std::string v59(59, 'n');
  const std::string v60(60, 'n');
  check_cases({
      {"nodestext=" + v59 + "\n", kRead, {{"nodestext", v59}}},
      {"nodestext=" + v60 + "\nblanks=yes\n",
       "Sorry, the value of option nodestext is too long (at most 59 characters); line ignored.\n" +
           kRead,
       {{"blanks", "1"}}},
      {"Prog3=" + v60 + "\n",
       "Sorry, the value of option prog3 is too long (at most 59 characters); line ignored.\n" +
           kRead,
       {}},
      {"ext4=" + std::string(60, 'A') + "\n",
       "Sorry, the value of option ext4 is too long (at most 59 characters); line ignored.\n" +
           kRead,
       {}},
      {"destinationfile=" + std::string(5000, 'd') + "\n",
       "Sorry, the value of option destinationfile is too long (at most 59 characters); line "
       "ignored.\n" + kRead,
       {}},
      // One name of 14 characters refuses the whole list.
      {"descriptionfiles=a.txt,abcdefghij.txt\n",
       "Sorry, the value of option descriptionfiles is too long (at most 13 characters); line "
       "ignored.\n" + kRead,
       {}},
  });
}

// The length of a value is checked before its digits: the x in the overlong number would otherwise
// end the process with code 10, and pause=yes would not be read.
TEST(ReadConfig, KeysAndValuesAcrossTheWindowAreReadWhole) {
  // Put the interesting line so that its key, or its value, straddles the
  // end of the first filling of the reader's window.
  const size_t window = qwil::kWindowBytes;
  const std::string value(40, 'v');
  // Gives a comment line of exactly line_start bytes (";", line_start - 2 times "p", and the
  // newline), so the text after it begins at that offset; line_start must be at least 2. With
  // window - 10, the nine characters of "pause=yes" leave the CR as the window's last byte and the
  // LF as the first one beyond it.
  auto padded = [&](size_t line_start) {
    std::string pad = ";" + std::string(line_start - 2, 'p') + "\n";
    return pad;
  };
  std::vector<IniCase> cases;
  // "destinationfile=" has 16 characters. So 1 and 5 split the key, 15 splits just before the "=",
  // 16 just after it, 17 leaves one character of the value inside, and 30 leaves 14 inside and 26
  // beyond.
  for (size_t back : {1, 5, 15, 16, 17, 30}) {
    // back: bytes of "destinationfile=<value>" that fit before the window ends.
    std::string ini = padded(window - back) + "destinationfile=" + value + "\nblanks=yes\n";
    cases.push_back({ini, kRead, {{"destinationfile", value}, {"blanks", "1"}}});
  }
  // A key of 4013 characters, longer than the window itself, is named whole;
  // a longer one is refused without being kept.
  const std::string long_key(4013, 'k');
  cases.push_back({long_key + "=1\nblanks=yes\n",
                   "Sorry, option " + long_key + " not supported.\n" + kRead, {{"blanks", "1"}}});
  // This key has 4015 characters, so the message gives the limit in place of the key.
  cases.push_back({long_key + "kk=1\nblanks=yes\n",
                   "Sorry, a key longer than 4013 characters is not supported; line ignored.\n" + kRead,
                   {{"blanks", "1"}}});
  // A number of 4014 characters whose last one is bad: refused whole, not
  // cut to a number.
  cases.push_back({"maximumlines=" + std::string(4013, '1') + "x\npause=yes\n",
                   "Sorry, the value of option maximumlines is too long (at most 4013 characters); line "
                   "ignored.\n" + kRead,
                   {{"pause", "1"}}});
  // A CR LF file whose CR falls at the window's end.
  cases.push_back({padded(window - 10) + "pause=yes\r\n", kRead, {{"pause", "1"}}});
  check_cases(cases);
}

TEST(ReadConfig, BadNumberEndsWithCode10) {
  struct Case {
    std::string ini;
    std::string messages;
  };
  // An earlier quiet=yes or display=yes silences the message but not the exit code. The strings
  // with a NUL need their lengths, 16 and 44, because construction from a plain literal stops at
  // the first NUL.
  const Case cases[] = {
      {"maximumlines=50 \n", "Sorry can't parse option. Bad character:  .\n"},
      {"charactersneeded=-1\n", "Sorry can't parse option. Bad character: -.\n"},
      {"quiet=yes\nmaximumlines=5x\n", ""},
      {"display=yes\ncharactersneeded=x", ""},
      // Text mode drops the CR, so the key is still a number key (found by fuzzing).
      {"m\raximumlines=12a\n", "Sorry can't parse option. Bad character: a.\n"},
      // A NUL is a character of the line like any other, and so of the message.
      {std::string("maximumlines=1\0\n", 16), std::string("Sorry can't parse option. Bad character: \0.\n", 44)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.ini));
    ConfigRun r = config_run(c.ini);
    EXPECT_EQ(r.exit_code, 10);
    EXPECT_EQ(r.messages, c.messages);
    // The dump comes after read_config, so no fields means that the call did not return.
    EXPECT_TRUE(r.fields.empty());
  }
}

// A file that is not found is no failure: the message is printed, the process goes on with exit
// code 0 and the settings keep their defaults.
TEST(ReadConfig, FileNameInAnyCaseAndTheNotFoundMessage) {
  ConfigRun upper = config_run("blanks=yes\n", "QWIL.INI");
  EXPECT_EQ(upper.messages, kRead);
  EXPECT_EQ(upper.fields["blanks"], "1");

  const std::string not_found =
      "\nSorry, I can't find %HQWIL.INI. Please add the right\n"
      "export QWIL_PATH=/path/ to your ~/.profile.\n\n";
  ConfigRun missing = config_run("", "qwil.ini", Ini::Missing);
  EXPECT_EQ(missing.exit_code, 0);
  EXPECT_EQ(missing.messages, not_found);
  EXPECT_EQ(missing.fields, missing.defaults);

  // A directory by that name is no configuration file.
  ConfigRun dir = config_run("", "Qwil.Ini", Ini::Directory);
  EXPECT_EQ(dir.messages, not_found);
}

TEST(ReadConfig, InstalledFolderWhenTheHomeDirectoryHasNoneNeverTheCurrentOne) {
  TempDir home, data, cwd;
  // Each directory leaves a different trace: blanks set means the data directory's file was read,
  // pause set means the home directory's, and a changed prog2 would mean the current directory's.
  qwil_test::write_bytes(data.path() + "/Qwil.ini", "blanks=yes\n");
  qwil_test::write_bytes(cwd.path() + "/qwil.ini", "prog2=./setup.sh\n");
  struct Case {
    const char* home_ini;  // what home holds: nullptr nothing, "/" a folder named qwil.ini
    bool has_home;         // home_dir set at all
    std::string messages;
    int blanks, pause;
  };
  // read_config is given directories with their final "/", which path() leaves out.
  const std::string home_dir = home.path() + "/";
  const Case cases[] = {
      // The message names home_dir, where the user's own copy belongs.
      {nullptr, true, home_dir + "QWIL.INI read successfully.\n\n", 1, 0},
      {"pause=yes\n", true, home_dir + "QWIL.INI read successfully.\n\n", 0, 1},
      {"/", true, home_dir + "QWIL.INI read successfully.\n\n", 1, 0},
      {nullptr, false, "QWIL.INI read successfully.\n\n", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.home_ini ? c.home_ini : "(none)") + (c.has_home ? "" : " no home"));
    // The cases share one home directory, so whatever the previous case left, file or folder, goes
    // first. Results are ignored because often there is nothing to remove.
    std::remove((home.path() + "/qwil.ini").c_str());
    rmdir((home.path() + "/qwil.ini").c_str());
    if (c.home_ini && std::string(c.home_ini) == "/")
      mkdir((home.path() + "/qwil.ini").c_str(), 0755);
    else if (c.home_ini)
      qwil_test::write_bytes(home.path() + "/qwil.ini", c.home_ini);
    for (bool with_data : {true, false}) {
      qwil_test::ChildResult r = qwil_test::run_in_child([&] {
        // Changing directory in the child leaves the parent where it was. The code 99 makes the
        // exit check below fail if the change did not work, as the test would mean nothing
        // elsewhere.
        if (chdir(cwd.path().c_str()) != 0) std::_Exit(99);
        qwil::set_defaults(qwil::settings);
        qwil::settings.home_dir = c.has_home ? home_dir : "";
        qwil::settings.data_dir = with_data ? data.path() + "/" : "";
        qwil::read_config();
        std::printf("|%d%d%s", qwil::settings.blanks, qwil::settings.pause,
                    qwil::settings.archivers[1].prog.c_str());
      });
      ASSERT_EQ(r.exit_code, 0);
      // A file is found if the data directory is set or home holds a real file, not a folder. With
      // both present home's wins alone: the "pause=yes" case expects "01", so blanks from the data
      // directory is not mixed in.
      if (with_data || (c.home_ini && c.home_ini[0] != '/')) {
        EXPECT_EQ(r.out, c.messages + "|" + std::to_string(c.blanks) + std::to_string(c.pause) + "pkunzip");
      } else {
        // Nothing but the current directory holds one: not read.
        EXPECT_EQ(r.out, "\nSorry, I can't find " + std::string(c.has_home ? home_dir : "") +
                             "QWIL.INI. Please add the right\nexport QWIL_PATH=/path/ to your ~/.profile.\n\n"
                             "|00pkunzip");
      }
    }
  }
}

}  // namespace
