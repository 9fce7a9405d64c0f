#include "platform/program_path.h"

#include <unistd.h>

#include <vector>

namespace qwil {

std::string program_dir() {
  // The kernel's own link to the executable: right however the program was
  // started (through PATH, a relative path or a link to it).
  std::vector<char> buf(4096);
  while (buf.size() <= 65536) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return "";
    if (static_cast<size_t>(n) < buf.size()) {
      std::string path(buf.data(), static_cast<size_t>(n));
      const size_t slash = path.find_last_of('/');
      if (path.empty() || path[0] != '/' || slash == std::string::npos) return "";
      return slash == 0 ? "/" : path.substr(0, slash);
    }
    buf.resize(buf.size() * 2);
  }
  return "";
}

}  // namespace qwil
