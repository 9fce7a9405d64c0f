/*
 * Pins how the option pass turns command words into flags, two numbers and the index of the first
 * word it leaves alone. The pass works on the global settings and can end the process, so each
 * command line runs in a child that prints the outcome as one line. The parent then compares that
 * line, the error stream and the exit code with a table row. The letter and number functions are
 * also called directly, with a child used where the input is expected to exit.
 */
#include "run/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/child.h"
#include "base/settings.h"

using qwil_test::run_in_child;

namespace {

// The set flags as their option letters, in table order.
std::string flag_letters(const qwil::Settings& s) {
  std::string out;
  // The order is fixed by this table, so the result tells which flags are set but not which came
  // first: "-xq" and "-qx" both print "hq".
  const std::pair<char, int> flags[] = {
      {'b', s.blanks},         {'d', s.display},  {'e', s.excludenoninfo}, {'f', s.filllines},
      {'h', s.help},           {'n', s.describe_all}, {'p', s.pause},      {'q', s.quiet},
      {'r', s.recursesubdirs}, {'s', s.smart},    {'t', s.truncate},       {'u', s.utf8},
      {'v', s.verysmart},
  };
  for (auto [letter, value] : flags) {
    if (value) out += letter;
  }
  return out;
}

// Runs the option pass over words (word 0 is added) in a child, on the
// defaults plus the flags already set in preset; the child prints the result.
qwil_test::ChildResult option_run(const std::vector<std::string>& words,
                                  const std::string& preset = "") {
  return run_in_child([&] {
    // Defaults come first, then the preset, so that the option pass finds the preset flags already
    // set, as a configuration would leave them.
    qwil::set_defaults(qwil::settings);
    for (char c : preset) qwil::option_flag(qwil::settings, c);
    // argv needs writable characters and words is const, hence the copy. The pointers stay valid
    // because storage is not resized after they are taken.
    std::vector<std::string> storage = words;
    std::vector<char*> argv{const_cast<char*>("qwil")};
    for (std::string& w : storage) argv.push_back(w.data());
    argv.push_back(nullptr);
    // The count includes word 0 but not the closing null: {"-c", "5"} gives 3. A result of first=1
    // therefore means that no word was used up as an option.
    int first = qwil::option_pass(static_cast<int>(words.size()) + 1, argv.data());
    std::printf("flags=%s first=%d c=%d m=%d", flag_letters(qwil::settings).c_str(), first,
                qwil::settings.charactersneeded, qwil::settings.maximumlines);
  });
}

// The text does not name the rejected letter, so the cases can count errors but not tell them
// apart.
const std::string kOptionError = "get command line option: Invalid argument\n";

struct OptionCase {
  std::vector<std::string> words;
  std::string result;  // what the child prints
  int errors;          // "get command line option" lines on the error stream
};

TEST(OptionPass, TableOfCommandLines) {
  // A number may be the rest of its word or the whole next word, so "-bc5" ends with first=2 but
  // "-dc", "9" with first=3. With no word left, "-c" counts as an error and sets help. A lone "-"
  // or "--" ends the options and is itself used up, while "*.zip" and "/d" stop the scan and stay
  // as the first specification.
  const OptionCase cases[] = {
      {{}, "flags= first=1 c=4 m=100", 0},
      {{"-dq"}, "flags=dq first=2 c=4 m=100", 0},
      {{"-d", "-q"}, "flags=dq first=3 c=4 m=100", 0},
      {{"-D"}, "flags=d first=2 c=4 m=100", 0},
      {{"-befhnpqrstuv"}, "flags=befhnpqrstuv first=2 c=4 m=100", 0},
      {{"-BEFHNPQRSTUV"}, "flags=befhnpqrstuv first=2 c=4 m=100", 0},
      {{"-c5"}, "flags= first=2 c=5 m=100", 0},
      {{"-c", "5"}, "flags= first=3 c=5 m=100", 0},
      {{"-C5", "-c7"}, "flags= first=3 c=7 m=100", 0},
      {{"-m0"}, "flags= first=2 c=4 m=0", 0},
      {{"-M", "12", "a.zip"}, "flags= first=3 c=4 m=12", 0},
      {{"-bc5", "x"}, "flags=b first=2 c=5 m=100", 0},
      {{"-dc", "9"}, "flags=d first=3 c=9 m=100", 0},
      {{"-c"}, "flags=h first=2 c=4 m=100", 1},
      {{"-?"}, "flags=h first=2 c=4 m=100", 0},
      {{"-x"}, "flags=h first=2 c=4 m=100", 1},
      {{"-:"}, "flags=h first=2 c=4 m=100", 1},
      {{"-xq"}, "flags=hq first=2 c=4 m=100", 1},
      {{"-qx", "-d"}, "flags=hq first=2 c=4 m=100", 1},
      {{"-xy", "f"}, "flags=h first=2 c=4 m=100", 2},
      {{"--", "-d"}, "flags= first=2 c=4 m=100", 0},
      // The long words: "--help" sets help and the scan goes on; any other
      // word of two switch characters ends the options.
      {{"--help", "-d", "a.zip"}, "flags=dh first=3 c=4 m=100", 0},
      {{"--helpx", "-d"}, "flags= first=2 c=4 m=100", 0},
      {{"--version", "-q"}, "flags=q first=3 c=4 m=100", 0},
      {{"--d", "-q"}, "flags= first=2 c=4 m=100", 0},
      {{"-", "-d"}, "flags= first=2 c=4 m=100", 0},
      {{"-q", "-", "-d"}, "flags=q first=3 c=4 m=100", 0},
      {{"*.zip", "-d"}, "flags= first=1 c=4 m=100", 0},
      {{"/home/x/*.zip"}, "flags= first=1 c=4 m=100", 0},
      {{"/d"}, "flags= first=1 c=4 m=100", 0},
      {{"-c99999"}, "flags= first=2 c=32767 m=100", 0},
      {{"-m", ""}, "flags= first=3 c=4 m=0", 0},
  };
  for (const OptionCase& c : cases) {
    std::string shown;
    // The brackets keep an empty word visible in a failure: {"-m", ""} reads "[-m][]".
    for (const std::string& w : c.words) shown += "[" + w + "]";
    SCOPED_TRACE(shown);
    qwil_test::ChildResult r = option_run(c.words);
    // A rejected letter reports an error and sets help, but the pass still returns normally.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.result);
    std::string expected_err;
    for (int i = 0; i < c.errors; ++i) expected_err += kOptionError;
    EXPECT_EQ(r.err, expected_err);
  }
}

TEST(OptionPass, FlagsFromTheConfigurationAreNeverCleared) {
  EXPECT_EQ(option_run({"a.zip"}, "dqt").out, "flags=dqt first=1 c=4 m=100");
  EXPECT_EQ(option_run({"-b", "a.zip"}, "dqt").out, "flags=bdqt first=2 c=4 m=100");
}

TEST(OptionPass, BadCharacterInANumberEndsWithCode10) {
  struct BadCase {
    std::vector<std::string> words;
    std::string preset;
    std::string out;
  };
  // The child exits inside the option pass, so the result line is never printed and the output
  // holds the message or nothing. The word after "-m" is taken as its argument even when it looks
  // like an option, which makes the '-' of "-q" the bad character.
  const BadCase cases[] = {
      {{"-c5x"}, "", "Sorry can't parse option. Bad character: x.\n"},
      {{"-c-5"}, "", "Sorry can't parse option. Bad character: -.\n"},
      {{"-m", "+3"}, "", "Sorry can't parse option. Bad character: +.\n"},
      {{"-m", "-q"}, "", "Sorry can't parse option. Bad character: -.\n"},
      {{"-c5x"}, "q", ""},  // quiet: silent, still code 10
      {{"-c5x"}, "d", ""},  // display: silent, still code 10
      {{"-qc5x"}, "", ""},  // quiet set earlier in the same word
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.words[0] + " preset " + c.preset);
    qwil_test::ChildResult r = option_run(c.words, c.preset);
    EXPECT_EQ(r.exit_code, 10);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(OptionFlag, LettersAndOthers) {
  qwil::Settings s;
  EXPECT_EQ(qwil::option_flag(s, '?'), 'h');
  EXPECT_EQ(s.help, 1);
  EXPECT_EQ(qwil::option_flag(s, 'V'), 'v');
  EXPECT_EQ(s.verysmart, 1);
  // Taken once h and v are set, so the calls below must neither add a flag nor clear one.
  qwil::Settings before = s;
  // The letters that take a number are known and set no flag.
  for (int ch : {int{'c'}, int{'C'}, int{'m'}, int{'M'}}) {
    // Setting bit 0x20 turns an ASCII capital into its small letter: 'C' is 0x43 and becomes 0x63,
    // 'c'.
    EXPECT_EQ(qwil::option_flag(s, ch), ch | 0x20) << ch;
  }
  for (int ch : {int{'a'}, int{'x'}, int{':'}, int{'!'}, int{'-'}, 0, 0xFF, int{'g'}}) {
    EXPECT_EQ(qwil::option_flag(s, ch), '!') << ch;
  }
  EXPECT_EQ(flag_letters(s), flag_letters(before));
}

TEST(ParseNumber, DigitsAndLimits) {
  // The last check needs this, because the bad-character message is printed only while quiet and
  // display are off.
  qwil::set_defaults(qwil::settings);
  EXPECT_EQ(qwil::parse_number(""), 0);
  EXPECT_EQ(qwil::parse_number("0"), 0);
  EXPECT_EQ(qwil::parse_number("007"), 7);
  EXPECT_EQ(qwil::parse_number("32767"), 32767);
  EXPECT_EQ(qwil::parse_number("32768"), 32767);
  EXPECT_EQ(qwil::parse_number("4000000000000"), 32767);
  // A bad character after a value held at the top still ends the run.
  qwil_test::ChildResult r = run_in_child([] { qwil::parse_number("99999\xE9"); });
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_EQ(r.out, "Sorry can't parse option. Bad character: \xE9.\n");
}

}  // namespace
