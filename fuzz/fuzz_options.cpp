// The option scanner, the option pass and parse_number over arbitrary
// command lines. The input is split at NUL bytes into words. parse_number
// ends the process at a non-digit: an exit hook turns that end into an
// exception, and the harness checks that it happens exactly when some
// number argument holds a non-digit.
#include <cstdint>
#include <string>
#include <vector>

#include "base/settings.h"
#include "harness.h"
#include "run/options.h"

using namespace qwil;
using qwil_fuzz::finding;
using qwil_fuzz::ProcessEnded;

namespace {

// parse_number must give the decimal value held at 32767, or end the run
// when a character is no digit.
void check_parse_number(const std::string& text) {
  bool digits = true;
  int32_t want = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      digits = false;
      break;
    }
    want = want * 10 + (c - '0');
    if (want > INT16_MAX) want = INT16_MAX;
  }
  const int hook = qwil_fuzz::trap_end();
  try {
    const int16_t got = parse_number(text);
    remove_exit_hook(hook);
    if (!digits) finding("parse_number took a non-digit");
    if (got != want) finding("parse_number gave a wrong value");
  } catch (const ProcessEnded&) {
    if (digits) finding("parse_number ended the run on digits only");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words = {"qwil"};
  std::string word;
  for (size_t i = 0; i < size && words.size() < 16; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (words.size() < 16) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  check_parse_number(words[1]);

  // The scanner alone: every step makes progress and every argument lies
  // inside a word of the command line; note whether a number is bad.
  OptionScanner scan;
  size_t budget = 2;
  for (const std::string& w : words) budget += w.size() + 1;
  bool bad_number = false;
  for (int ch = next_option(scan, argc, argv.data(), kOptionLetters); ch != -1;
       ch = next_option(scan, argc, argv.data(), kOptionLetters)) {
    if (budget-- == 0) finding("the scanner does not come to an end");
    if ((ch < 0 || ch > 255) && ch != kWordHelp && ch != kWordVersion)
      finding("the scanner gave a value outside 0-255");
    if (const char* arg = scan.option_argument) {
      bool inside = false;
      for (int i = 1; i < argc; ++i)
        inside |= arg >= argv[i] && arg <= argv[i] + words[i].size();
      if (!inside) finding("an option argument outside the command line");
    }
    Settings probe;
    const char letter = option_flag(probe, ch);
    if ((letter == 'c' || letter == 'm') && !bad_number) {
      const std::string arg = scan.option_argument ? scan.option_argument : "";
      bad_number = arg.find_first_not_of("0123456789") != std::string::npos;
    }
  }
  if (scan.option_index < 1 || scan.option_index > argc) finding("the scan ended outside the words");

  // The whole option pass ends the run exactly when a number is bad.
  set_defaults(settings);
  const int hook = qwil_fuzz::trap_end();
  try {
    const int first = option_pass(argc, argv.data());
    remove_exit_hook(hook);
    if (bad_number) finding("a bad number was taken");
    if (first != scan.option_index) finding("the option pass ended elsewhere than the scan");
    if (settings.maximumlines < 0 || settings.charactersneeded < 0) finding("a negative number");
  } catch (const ProcessEnded&) {
    if (!bad_number) finding("the option pass ended the run without a bad number");
  }
  return 0;
}
