#include "run/options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/report.h"
#include "platform/process.h"

namespace qwil {

namespace {

// The character that introduces an option word on this system.
constexpr char kSwitchChar = '-';

// Ends the scan: no word left in the middle, no argument.
int scan_end(OptionScanner& scan) {
  scan.option_cursor = nullptr;
  scan.option_argument = nullptr;
  return -1;
}

// Reports a bad option letter or a missing argument; the scan goes on with
// the next letter of the same word.
int scan_error(OptionScanner& scan) {
  scan.option_argument = nullptr;
  if (scan.report) {
    errno = EINVAL;
    print_error("get command line option");
  }
  return '?';
}

}  // namespace

int next_option(OptionScanner& scan, int argc, char* const* argv, const char* letters) {
  if (scan.switch_char == 0) scan.switch_char = kSwitchChar;
  if (scan.option_index >= argc) return scan_end(scan);

  if (scan.option_cursor == nullptr) {
    const char* word = argv[scan.option_index];
    if (word == nullptr) return scan_end(scan);
    if (word[0] != scan.switch_char) return scan_end(scan);
    if (word[1] == scan.switch_char) {
      // A doubled switch character ends the options and is itself consumed,
      // unless the word is one of the two long words.
      ++scan.option_index;
      const int result = scan_end(scan);
      if (std::strcmp(word + 2, "help") == 0) return kWordHelp;
      if (std::strcmp(word + 2, "version") == 0) return kWordVersion;
      return result;
    }
    scan.option_cursor = word + 1;
  }

  const unsigned char ch = static_cast<unsigned char>(*scan.option_cursor++);
  if (ch == '\0') {
    // The switch character alone: the end of the options, consumed.
    ++scan.option_index;
    return scan_end(scan);
  }

  const char* entry = std::strchr(letters, static_cast<char>(ch));
  if (ch == ':' || entry == nullptr) return scan_error(scan);

  if (entry[1] == ':') {
    ++scan.option_index;
    if (*scan.option_cursor != '\0') {
      scan.option_argument = scan.option_cursor;
    } else if (scan.option_index >= argc) {
      return scan_error(scan);
    } else {
      scan.option_argument = argv[scan.option_index];
      ++scan.option_index;
    }
    scan.option_cursor = nullptr;
    return ch;
  }

  if (*scan.option_cursor == '\0') {
    ++scan.option_index;
    scan.option_cursor = nullptr;
  }
  scan.option_argument = nullptr;
  return ch;
}

char option_flag(Settings& s, int ch) {
  struct Letter {
    char letter;
    int Settings::*flag;
  };
  // c and m carry a number, which the caller reads; they have no flag.
  static constexpr Letter kTable[] = {
      {'b', &Settings::blanks},         {'c', nullptr},
      {'d', &Settings::display},        {'e', &Settings::excludenoninfo},
      {'f', &Settings::filllines},      {'h', &Settings::help},
      {'m', nullptr},                   {'n', &Settings::describe_all},
      {'p', &Settings::pause},          {'q', &Settings::quiet},
      {'r', &Settings::recursesubdirs}, {'s', &Settings::smart},
      {'t', &Settings::truncate},       {'u', &Settings::utf8},
      {'v', &Settings::verysmart},
  };
  int lower = ch;
  if (ch >= 'A' && ch <= 'Z') lower = ch - 'A' + 'a';
  if (ch == '?') lower = 'h';
  for (const Letter& l : kTable) {
    if (l.letter == lower) {
      if (l.flag != nullptr) s.*l.flag = 1;
      return l.letter;
    }
  }
  return '!';
}

int16_t parse_number(const std::string& text) {
  // Values beyond the 16-bit range are held at its top instead of wrapping
  // into negative numbers that no caller could use.
  int32_t value = 0;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < '0' || u > '9') {
      // The screen is not up while the options are read: display mode says nothing.
      const std::string text = std::string("Sorry can't parse option. Bad character: ") + c + ".\n";
      stop_run(10, ReportTo::Output, text, nullptr);
    }
    value = value * 10 + (u - '0');
    if (value > INT16_MAX) value = INT16_MAX;
  }
  return static_cast<int16_t>(value);
}

int option_pass(int argc, char* const* argv) {
  OptionScanner scan;
  for (int ch = next_option(scan, argc, argv, kOptionLetters); ch != -1;
       ch = next_option(scan, argc, argv, kOptionLetters)) {
    // "--version" never gets here: the run ends before, at asks_version.
    const char letter = option_flag(settings, ch == kWordHelp ? 'h' : ch);
    const std::string argument = scan.option_argument ? scan.option_argument : "";
    if (letter == 'c') settings.charactersneeded = parse_number(argument);
    if (letter == 'm') settings.maximumlines = parse_number(argument);
  }
  return scan.option_index;
}

bool asks_version(int argc, char* const* argv) {
  OptionScanner scan;
  scan.report = false;
  for (int ch = next_option(scan, argc, argv, kOptionLetters); ch != -1;
       ch = next_option(scan, argc, argv, kOptionLetters))
    if (ch == kWordVersion) return true;
  return false;
}

}  // namespace qwil
