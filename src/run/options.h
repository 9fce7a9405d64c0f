// The option letters of the command line: the scanner, the letter table and
// the number parser (also used by the qwil.ini reader).
#pragma once

#include <cstdint>
#include <string>

#include "base/settings.h"

namespace qwil {

// Every letter that may follow the switch character; ':' after a letter that
// takes an argument.
inline constexpr const char* kOptionLetters = "BbC:c:DdEeFfHh?M:m:NnPpQqRrSsTtUuVv";

// What next_option returns for the whole words "--help" and "--version".
inline constexpr int kWordHelp = 0x100;
inline constexpr int kWordVersion = 0x101;

struct OptionScanner {
  int option_index = 1;               // word being scanned; after the pass, the first specification
  const char* option_cursor = nullptr;// next letter inside the current word, or none
  char switch_char = 0;               // 0 until fetched ('-' on this system)
  const char* option_argument = nullptr;  // argument of the last letter that takes one
  bool report = true;                 // errors printed (false for a look ahead)
};

// The next option letter (0-255), kWordHelp or kWordVersion for those whole
// words, '?' after reporting an error, or -1 at the end of the options.
int next_option(OptionScanner& scan, int argc, char* const* argv, const char* letters);

// Sets the flag of letter ch in s (c and m, which take a number, have none);
// returns the letter in lower case, 'h' for '?', '!' for a character that is
// no option letter.
char option_flag(Settings& s, int ch);

// Decimal value of text in 16-bit arithmetic; at a non-digit prints the
// "Bad character" message (unless quiet or display) and ends with exit code 10.
int16_t parse_number(const std::string& text);

// Runs the option pass over the command line into settings; returns the index
// of the first file specification.
int option_pass(int argc, char* const* argv);

// True when "--version" stands among the options, before the first file
// specification; nothing is set or printed.
bool asks_version(int argc, char* const* argv);

}  // namespace qwil
