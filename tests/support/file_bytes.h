// Whole-file reading and writing, byte for byte.
#pragma once

#include <string>

namespace qwil_test {

// Every byte of the file ("" when it cannot be read).
std::string read_bytes(const std::string& path);

// Replaces the file's contents with exactly bytes, making it when missing.
void write_bytes(const std::string& path, const std::string& bytes);

}  // namespace qwil_test
