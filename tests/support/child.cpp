#include "child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "file_bytes.h"

namespace qwil_test {

namespace {

std::string read_and_remove(const std::string& path) {
  std::string all = read_bytes(path);
  unlink(path.c_str());
  return all;
}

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
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }
  close(out_fd);
  close(err_fd);
  ChildResult result;
  waitpid(pid, &result.status, 0);
  if (WIFEXITED(result.status)) result.exit_code = WEXITSTATUS(result.status);
  result.out = read_and_remove(out_path);
  result.err = read_and_remove(err_path);
  return result;
}

ChildResult run_program_file(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, const std::string& cwd) {
  return run_in_child([&] {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const std::string& e : env) {
      size_t eq = e.find('=');
      if (eq == std::string::npos) {
        unsetenv(e.c_str());
      } else {
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  });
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
