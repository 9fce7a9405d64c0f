/*
 * Runs code in a forked child and hands its exit code and both output streams back to the test.
 * run_in_child and run_program_file share fork_capture and differ only in what the child executes:
 * a callable, or an execv of another program. Output goes through temporary files, not pipes, so
 * the parent can wait for the child first and read afterwards without a full pipe blocking the
 * child.
 */
#include "child_helper.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qwil_test {

namespace {

std::string read_and_remove(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  unlink(path.c_str());
  return all.str();
}

int temp_file(std::string& path) {
  char name[] = "/tmp/qwil-run-XXXXXX";
  int fd = mkstemp(name);
  path = name;
  return fd;
}

// Forks; the child gets stdout/stderr on temp files and stdin on /dev/null,
// runs child(), and the parent collects the status and both outputs.
ChildResult fork_capture(const std::function<void()>& child) {
  std::string out_path, err_path;
  int out_fd = temp_file(out_path);
  int err_fd = temp_file(err_path);
  // Text still buffered here would be copied by fork and written again by the child into its
  // capture file.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    child();
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit skips the exit handlers and stream flushing inherited from the parent, so the child
    // has to flush by itself first.
    _exit(0);
  }
  close(out_fd);
  close(err_fd);
  ChildResult result;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = read_and_remove(out_path);
  result.err = read_and_remove(err_path);
  return result;
}

}  // namespace

ChildResult run_in_child(const std::function<void()>& body) { return fork_capture(body); }

ChildResult run_program_file(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, const std::string& cwd) {
  return fork_capture([&] {
    // Code 126 tells a failed chdir from a failed execv, which gives 127.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const std::string& e : env) {
      size_t eq = e.find('=');
      if (eq == std::string::npos) {
        unsetenv(e.c_str());
      } else {
        // Only the first '=' separates, so "A=b=c" sets A to "b=c".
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

TempDir::TempDir() {
  char name[] = "/tmp/qwil-run-dir-XXXXXX";
  const char* made = mkdtemp(name);
  if (made) path = made;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace qwil_test
