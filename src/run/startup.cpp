// The parts of the run sequence that only shape texts: kept apart from the
// sequence itself so they can be checked without the whole program.
#include <string>
#include <vector>

#include "run/options.h"
#include "run/run.h"
#include "run/settings.h"

namespace qwil {

std::vector<std::string> build_spec_list(int argc, char* const* argv, int first) {
  std::vector<std::string> specs;
  for (int i = argc - 1; i >= first && i >= 1; --i) specs.emplace_back(argv[i]);
  return specs;
}

std::string make_home_dir(const char* qwil_path) {
  std::string home = qwil_path ? qwil_path : "";
  if (home.empty()) home = "./";
  if (home.back() != '/') home += '/';
  return home;
}

void settle_settings(Settings& s) {
  if (s.maximumlines > 100) s.maximumlines = 100;
  if (s.truncate) option_flag(s, 'f');
}

}  // namespace qwil
