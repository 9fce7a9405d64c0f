// Directory handles on POSIX: flock on an fd of the directory, openat with
// O_NOFOLLOW and fchdir into a subdirectory, ".." checked by identity back.
#include "platform/dirlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files_shared.h"
#include "platform/process.h"

namespace qwil {

using files_detail::identity_of;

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

std::string current_directory_path() {
  std::string path(4096, '\0');
  for (;;) {
    if (getcwd(path.data(), path.size())) return path.c_str();
    if (errno != ERANGE || path.size() > (1u << 20)) return "";
    path.resize(path.size() * 2);
  }
}

int share_with_children(int dir_handle) {
  if (dir_handle < 0) return -1;
  // FD_CLOEXEC is the only descriptor flag there is: clear it outright.
  return fcntl(dir_handle, F_SETFD, 0) == 0 ? 0 : -1;
}

bool handles_to_spare(int dir_handle) {
  static const rlim_t limit = [] {
    struct rlimit l;
    return getrlimit(RLIMIT_NOFILE, &l) == 0 ? l.rlim_cur : rlim_t{0};
  }();
  return dir_handle >= 0 && (limit == RLIM_INFINITY || static_cast<rlim_t>(dir_handle) + 32 < limit);
}

int keep_from_children(int dir_handle) {
  if (dir_handle < 0) return -1;
  return fcntl(dir_handle, F_SETFD, FD_CLOEXEC) == 0 ? 0 : -1;
}

int return_to_directory(int dir_handle) {
  if (dir_handle < 0) return -1;
  return fchdir(dir_handle) == 0 ? 0 : -1;
}

void close_directory(int dir_handle) {
  if (dir_handle >= 0) close(dir_handle);
}

int open_subdirectory(const std::string& name, int parent_handle) {
  return openat(parent_handle >= 0 ? parent_handle : AT_FDCWD, name.c_str(),
                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int directory_identity(int dir_handle, FileId& id) {
  struct stat st;
  if (dir_handle < 0 || fstat(dir_handle, &st) != 0) return -1;
  id = identity_of(st);
  return 0;
}

int return_to_parent(const FileId& id) {
  int fd = open("..", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  bool same = fstat(fd, &st) == 0 && identity_of(st) == id;
  int r = same ? fchdir(fd) : -1;
  int err = same ? errno : ENOENT;
  close(fd);
  errno = err;
  return r == 0 ? 0 : -1;
}

}  // namespace qwil
