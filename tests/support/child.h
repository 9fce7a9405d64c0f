// Running a piece of a test, or a whole program, in a forked child so that
// calls which end the process can be checked by their exit and output.
#pragma once

#include <sys/types.h>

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

// How to start a program in a child: standard input empty, both outputs into
// files, in directory cwd.
struct ProgramStart {
  std::string program;
  std::vector<std::string> args;
  // "NAME=value" sets, "NAME" alone removes; with clean_env these are the
  // whole environment.
  std::vector<std::string> env;
  bool clean_env = false;
  std::string cwd = ".";
  std::string out_path, err_path;  // made or emptied
};

// Starts the program (exit code 126 when the outputs or cwd cannot be
// opened, 127 when it cannot be run) and gives its pid.
pid_t start_program(const ProgramStart& start);

// Waits for the child pid and reads what it wrote to out_path and err_path.
ChildResult finish_program(pid_t pid, const std::string& out_path, const std::string& err_path);

// Runs body in a forked child, its outputs left alone, and gives the raw wait
// status; a body that returns ends the child with code 0.
int run_forked(const std::function<void()>& body);

}  // namespace qwil_test
