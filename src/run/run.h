// The program's run sequence: settings, options, help or the directory passes.
#pragma once

#include <string>
#include <vector>

namespace qwil {

// The file specifications in the order the directory pass walks them: the
// last word of the command line first.
std::vector<std::string> build_spec_list(int argc, char* const* argv, int first);

// home_dir from the value of QWIL_PATH (nullptr when unset): "./" for none
// or empty, '/' appended when missing.
std::string make_home_dir(const char* qwil_path);

// The adjustments after the options: maximumlines held at 100 at most, and
// truncate bringing filllines with it.
struct Settings;
void settle_settings(Settings& s);

// The whole program; returns the exit code of a normal end (0).
int qwil_main(int argc, char** argv);

}  // namespace qwil
