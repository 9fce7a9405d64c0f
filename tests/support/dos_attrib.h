// The user.DOSATTRIB extended attribute as tests set and read it, byte for
// byte, past the file layer.
#pragma once

#include <string>

namespace qwil_test {

// Stores value as path's user.DOSATTRIB; false when the file system refuses.
bool store_dosattrib(const std::string& path, const std::string& value);

// The bytes of path's user.DOSATTRIB ("" when it has none).
std::string stored_dosattrib(const std::string& path);

}  // namespace qwil_test
