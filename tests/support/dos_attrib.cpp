/*
 * Goes straight to the extended attribute calls, with explicit lengths, so values may hold zero
 * bytes.
 */
#include "support/dos_attrib.h"

#include <sys/xattr.h>

namespace qwil_test {

bool store_dosattrib(const std::string& path, const std::string& value) {
  return setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

std::string stored_dosattrib(const std::string& path) {
  // A value over 64 bytes makes getxattr fail, which reads as "".
  char value[64];
  ssize_t len = getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
  return len > 0 ? std::string(value, static_cast<size_t>(len)) : std::string();
}

}  // namespace qwil_test
