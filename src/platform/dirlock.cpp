// Directory handles on POSIX: flock on an fd of the directory, fchdir back.
#include "platform/dirlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace qwil {

int open_current_directory() {
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that may be entered but not read still allows coming back.
  if (fd < 0) fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd;
}

int try_lock_directory(int dir_handle) {
  if (dir_handle < 0) return -1;
  while (flock(dir_handle, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return 0;
    if (errno != EINTR) return -1;
    check_signals();
  }
  return 1;
}

int lock_directory(int dir_handle) {
  if (dir_handle < 0) return -1;
  // A signal noted before the wait (while the waiting message was shown)
  // interrupts nothing: act on it here, or the run waits out the other one.
  for (;;) {
    check_signals();
    if (flock(dir_handle, LOCK_EX) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

int unlock_directory(int dir_handle) {
  if (dir_handle < 0) return -1;
  return flock(dir_handle, LOCK_UN) == 0 ? 0 : -1;
}

int return_to_directory(int dir_handle) {
  if (dir_handle < 0) return -1;
  return fchdir(dir_handle) == 0 ? 0 : -1;
}

void close_directory(int dir_handle) {
  if (dir_handle >= 0) close(dir_handle);
}

}  // namespace qwil
