/*
 * Forks children and turns their exit and output into values a test can compare. Output goes
 * through files, not pipes, so a child can write any amount before the parent, which reads only
 * after waitpid, takes a byte. start_program and finish_program are the two halves of
 * run_program_file and must be given the same two paths; run_in_child shares the second half,
 * while run_forked captures nothing.
 */
#include "child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "file_bytes.h"

namespace qwil_test {

namespace {

int temp_file(std::string& path) {
  char name[] = "/tmp/qwil-run-XXXXXX";
  int fd = mkstemp(name);
  path = name;
  return fd;
}

}  // namespace

ChildResult run_in_child(const std::function<void()>& body) {
  std::string out_path, err_path;
  int out_fd = temp_file(out_path);
  int err_fd = temp_file(err_path);
  // Text still buffered here would be copied by fork and written again by the child's own flush,
  // into the captured output.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    body();
    // _exit flushes no stdio buffers, so without these the body's last output would be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }
  close(out_fd);
  close(err_fd);
  ChildResult result = finish_program(pid, out_path, err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return result;
}

pid_t start_program(const ProgramStart& start) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  int in = open("/dev/null", O_RDONLY);
  int out = open(start.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(start.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // chdir comes after the opens, so relative output paths count from the caller's directory, but a
  // relative program path counts from cwd.
  if (in < 0 || out < 0 || err < 0 || chdir(start.cwd.c_str()) != 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (start.clean_env) clearenv();
  for (const std::string& e : start.env) {
    // The first '=' splits, so "A=b=c" sets A to "b=c".
    size_t eq = e.find('=');
    if (eq == std::string::npos) {
      unsetenv(e.c_str());
    } else {
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(start.program.c_str()));
  for (const std::string& a : start.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(start.program.c_str(), argv.data());
  _exit(127);
}

ChildResult finish_program(pid_t pid, const std::string& out_path, const std::string& err_path) {
  ChildResult result;
  waitpid(pid, &result.status, 0);
  // A child ended by a signal keeps exit_code at -1; status tells which signal.
  if (WIFEXITED(result.status)) result.exit_code = WEXITSTATUS(result.status);
  result.out = read_bytes(out_path);
  result.err = read_bytes(err_path);
  return result;
}

ChildResult run_program_file(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, const std::string& cwd) {
  std::string out_path, err_path;
  // Only the unique names are wanted here: start_program opens the files again by path.
  close(temp_file(out_path));
  close(temp_file(err_path));
  ChildResult result =
      finish_program(start_program({program, args, env, false, cwd, out_path, err_path}), out_path, err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return result;
}

int run_forked(const std::function<void()>& body) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace qwil_test
