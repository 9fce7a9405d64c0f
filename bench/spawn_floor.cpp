// The floor of the benchmark: the unpacker starts that describing a folder
// cannot avoid, made by the smallest possible spawner and nothing else.
//
//   spawn_floor LIST PROG "OPT WORDS" NAME...
//
// Runs in the current directory. For every archive named in LIST (one a
// line) it starts PROG with the option words, the archive and the first NAME,
// without a shell (posix_spawnp), standard input and output on /dev/null, in a
// session of its own, as qwil starts an unpacker in quiet mode; waits; and
// when no file NAME was extracted tries the next NAME, as qwil does. An
// extracted file is deleted before the next archive. Prints the number of
// starts and of archives whose description was found.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive_list.h"
#include "extract/unpacker_args.h"

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: spawn_floor LIST PROG \"OPT WORDS\" NAME...\n");
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  long starts = 0, found = 0;
  bool started = true;
  const long archives = bench::for_each_archive("spawn_floor", argv[1], [&](std::string& archive) {
    for (int n = 4; n < argc; ++n) {
      // The words qwil gives the unpacker, built the same way.
      std::vector<std::string> args = qwil::unpacker_args(argv[3], archive, argv[n]);
      std::vector<char*> av;
      av.push_back(argv[2]);
      for (std::string& w : args) av.push_back(w.data());
      av.push_back(nullptr);
      pid_t pid;
      int err = posix_spawnp(&pid, argv[2], &actions, &attr, av.data(), environ);
      if (err != 0) {
        std::fprintf(stderr, "spawn_floor: cannot start %s: %s\n", argv[2], std::strerror(err));
        started = false;
        return false;
      }
      ++starts;
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (unlink(argv[n]) == 0) {
        ++found;
        break;
      }
    }
    return true;
  });
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (archives < 0) return 2;
  if (!started) return 1;
  std::printf("starts=%ld archives=%ld found=%ld\n", starts, archives, found);
  return 0;
}
