// The program's own files: the home folder's, else the installed ones.
#pragma once

#include <string>

namespace qwil {

// What looking for one of the program's own files gave.
struct HomeFile {
  int handle = -1;   // open in text mode, or -1
  std::string path;  // the file opened, or the one (or the folder) that failed
  int error = 0;     // with handle -1: 0 when no folder holds the file, else
                     // the errno of the lookup, open or status that failed
};

// Opens name (an exact match first, else any case variant) in home_dir, else
// in the installed data folder, never in the current directory. A folder or
// file that is not there sends the lookup on; one that is there but cannot be
// looked at or opened ends it with its error.
HomeFile open_home_file(const std::string& name);

}  // namespace qwil
