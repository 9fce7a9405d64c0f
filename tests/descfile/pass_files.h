// Whole-file reading and writing for the tests of the carry-over, the
// directory pass and the whole program.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace qwil_pass_test {

// Every byte of the file ("" when it cannot be read).
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the file's contents with bytes.
inline void spill(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace qwil_pass_test
