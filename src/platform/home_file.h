// The program's own files: the home folder's, else the installed ones.
#pragma once

#include <string>

namespace qwil {

// Opens name (an exact match first, else any case variant) in home_dir, else
// in the installed data folder, never in the current directory; a handle or -1.
int open_home_file(const std::string& name);

}  // namespace qwil
