// The parts of the run sequence that only shape texts: kept apart from the
// sequence itself so they can be checked without the whole program.
#include <string>
#include <vector>

#include "base/settings.h"
#include "run/options.h"
#include "run/run.h"

namespace qwil {

std::vector<std::string> build_spec_list(int argc, char* const* argv, int first) {
  std::vector<std::string> specs;
  for (int i = argc - 1; i >= first && i >= 1; --i) specs.emplace_back(argv[i]);
  return specs;
}

namespace {

// text with a '/' appended when it does not end in one.
std::string as_folder(std::string text) {
  if (text.back() != '/') text += '/';
  return text;
}

bool set_and_not_empty(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

std::string make_home_dir(const char* qwil_path, const char* xdg_config_home, const char* home) {
  if (set_and_not_empty(qwil_path)) return as_folder(qwil_path);
  // Never the current directory, not even through a relative variable: a
  // downloaded folder's own qwil.ini would choose the programs that run.
  if (set_and_not_empty(xdg_config_home) && xdg_config_home[0] == '/')
    return as_folder(xdg_config_home) + "qwil/";
  if (set_and_not_empty(home) && home[0] == '/') return as_folder(home) + ".config/qwil/";
  return "";
}

std::string make_data_dir(const std::string& program_dir) {
  if (program_dir.empty()) return "";
  return as_folder(program_dir) + "../share/qwil/";
}

void settle_settings(Settings& s) {
  if (s.maximumlines > 100) s.maximumlines = 100;
  if (s.truncate) option_flag(s, 'f');
}

}  // namespace qwil
