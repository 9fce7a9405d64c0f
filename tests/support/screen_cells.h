// Reading the in-memory screen in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qwil_test {

// The characters of row from column first to last (absolute, from 1).
std::string row_text(int row, int first, int last);
// The attributes of the same cells.
std::vector<uint8_t> row_attrs(int row, int first, int last);
// The whole screen, 2 bytes per cell.
std::vector<uint8_t> screen_bytes();

}  // namespace qwil_test
