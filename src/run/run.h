// The program's run sequence: settings, options, help or the directory passes.
#pragma once

#include <string>
#include <vector>

namespace qwil {

// The file specifications in the order the directory pass walks them: the
// last word of the command line first.
std::vector<std::string> build_spec_list(int argc, char* const* argv, int first);

// home_dir from the values of QWIL_PATH, XDG_CONFIG_HOME and HOME (nullptr
// when unset): QWIL_PATH with '/' appended when missing; when it is unset or
// empty, the folder qwil/ of XDG_CONFIG_HOME, else .config/qwil/ of HOME (an
// empty or relative value counts as unset); "" when none of them gives one.
std::string make_home_dir(const char* qwil_path, const char* xdg_config_home, const char* home);

// The installed data folder beside the program's own folder:
// "<program_dir>/../share/qwil/"; "" when program_dir is unknown ("").
std::string make_data_dir(const std::string& program_dir);

// The adjustments after the options: maximumlines held at 100 at most, and
// truncate bringing filllines with it.
struct Settings;
void settle_settings(Settings& s);

// The whole program; returns the exit code of a normal end (0).
int qwil_main(int argc, char** argv);

}  // namespace qwil
