/*
 * Collects cells from the console layer into plain values for comparison; a range whose last
 * column is below its first gives an empty result.
 */
#include "screen_cells.h"

#include "platform/console.h"

namespace qwil_test {

std::string row_text(int row, int first, int last) {
  std::string s;
  for (int col = first; col <= last; ++col) s.push_back(static_cast<char>(qwil::cell_at(col, row).ch));
  return s;
}

std::vector<uint8_t> row_attrs(int row, int first, int last) {
  std::vector<uint8_t> v;
  for (int col = first; col <= last; ++col) v.push_back(qwil::cell_at(col, row).attr);
  return v;
}

std::vector<uint8_t> screen_bytes() {
  // Sized in full beforehand, since save_rect gets only a bare pointer to fill.
  std::vector<uint8_t> v(qwil::kCols * qwil::kRows * 2);
  qwil::save_rect(1, 1, qwil::kCols, qwil::kRows, v.data());
  return v;
}

}  // namespace qwil_test
