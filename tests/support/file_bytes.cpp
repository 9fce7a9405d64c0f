/*
 * Copies whole files through binary streams; a file that cannot be opened adds nothing to the
 * string stream, hence "".
 */
#include "file_bytes.h"

#include <fstream>
#include <sstream>

namespace qwil_test {

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace qwil_test
