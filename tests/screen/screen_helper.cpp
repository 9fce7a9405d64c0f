/*
 * Turns the console's in-memory cells into strings and byte vectors that tests can compare, and
 * creates scratch directories and files for them.
 */
#include "screen_helper.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/console.h"

namespace qwil {

std::string row_text(int row, int first, int last) {
  std::string s;
  for (int col = first; col <= last; ++col) s.push_back(static_cast<char>(cell_at(col, row).ch));
  return s;
}

std::vector<uint8_t> row_attrs(int row, int first, int last) {
  std::vector<uint8_t> v;
  for (int col = first; col <= last; ++col) v.push_back(cell_at(col, row).attr);
  return v;
}

std::vector<uint8_t> screen_bytes() {
  std::vector<uint8_t> v(kCols * kRows * 2);
  save_rect(1, 1, kCols, kRows, v.data());
  return v;
}

std::string make_temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qwil-screen-XXXXXX").string();
  // mkdtemp writes the final name over the X's in tmpl, so it needs the string's own writable
  // buffer; if it fails, the caller gets an empty string.
  char* dir = mkdtemp(tmpl.data());
  return dir ? std::string(dir) + "/" : std::string();
}

void write_file_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace qwil
