// Running a piece of a test, or a whole program, in a forked child so that
// calls which end the process can be checked by their exit and output.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qwil_test {

struct ChildResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  int status = 0;      // the raw wait status
  std::string out;     // everything written on standard output
  std::string err;     // everything written on the error stream
};

// Runs body in a child with standard input empty and both outputs captured;
// a body that returns ends the child with code 0.
ChildResult run_in_child(const std::function<void()>& body);

// Runs the program file with args and extra environment settings
// ("NAME=value"; "NAME" alone removes the variable) in directory cwd,
// standard input empty.
ChildResult run_program_file(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, const std::string& cwd);

// Runs body in a forked child, its outputs left alone, and gives the raw wait
// status; a body that returns ends the child with code 0.
int run_forked(const std::function<void()>& body);

}  // namespace qwil_test
