/*
 * Searches PATH folder by folder for an entry that access() finds executable, passing over empty
 * entries; an unset PATH finds nothing. CI counts only when exactly "true".
 */
#include "need_tool.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace qwil_test {

bool have_tool(const std::string& tool) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::istringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    if (access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool ci_runs_everything() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace qwil_test
