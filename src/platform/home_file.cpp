#include "platform/home_file.h"

#include "base/settings.h"
#include "platform/listings.h"
#include "platform/text_handles.h"

namespace qwil {

int open_home_file(const std::string& name) {
  for (const std::string* dir : {&settings.home_dir, &settings.data_dir}) {
    // An empty folder name would mean the current directory: never used.
    if (dir->empty()) continue;
    const std::string found = find_name_ci(*dir, name);
    if (found.empty()) continue;
    // open_text takes regular files only: a directory of that name is passed over.
    const int handle = open_text(*dir + found);
    if (handle >= 0) return handle;
  }
  return -1;
}

}  // namespace qwil
