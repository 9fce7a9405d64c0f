// Test scaffolding shared by every test program: a fresh temporary folder per
// test, removed with everything in it at the end.
#pragma once

#include <string>

namespace qwil_test {

// A directory made with mkdtemp under /tmp, removed with everything in it
// (read-only entries included) when the object goes.
class TempDir {
 public:
  // prefix names the folder, so a stray one left by a crash tells its test.
  explicit TempDir(const std::string& prefix = "qwtest");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a final '/' ("" when it could not be made).
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Changes into a directory for the life of the object, and back after.
class CwdGuard {
 public:
  explicit CwdGuard(const std::string& dir);
  ~CwdGuard();
  CwdGuard(const CwdGuard&) = delete;
  CwdGuard& operator=(const CwdGuard&) = delete;

 private:
  std::string old_;
};

}  // namespace qwil_test
