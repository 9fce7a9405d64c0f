// Running a piece of the program in a forked child, so that calls which end
// the process can be checked by their exit code and output.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qwil_test {

struct ChildResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string out;     // everything written on standard output
  std::string err;     // everything written on the error stream
};

// Runs body in a child with its output captured; a body that returns ends the
// child with code 0.
ChildResult run_in_child(const std::function<void()>& body);

// Runs the program file with args and extra environment settings
// ("NAME=value"; "NAME" alone removes the variable) in directory cwd,
// standard input empty.
ChildResult run_program_file(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, const std::string& cwd);

// A fresh empty directory under the system's temporary directory, removed
// with everything in it at the end of its scope.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;  // without a final '/'
};
// Writes bytes to path exactly.
void write_bytes(const std::string& path, const std::string& bytes);

}  // namespace qwil_test
