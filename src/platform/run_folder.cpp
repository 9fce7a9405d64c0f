// The run's temporary folder on POSIX: made with mkdir 0700, held by an
// flock on its descriptor for the life of the run, emptied through
// descriptors (openat with O_NOFOLLOW, unlinkat) so that no link inside it
// ever leads the removal outside.
#include "platform/run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/exit.h"

namespace qwil {

namespace {

// Folders nested deeper than this inside a run folder are left: an archive
// can hold a tree deeper than the descriptors the removal may keep open.
constexpr int kMaxDepth = 64;

struct RunFolder {
  bool tried = false;
  std::string path;    // absolute; "" when none was made
  std::string parent;  // the folder it lies in
  std::string name;    // its name there
  int fd = -1;         // open and locked while the run lasts
};

RunFolder& state() {
  static RunFolder folder;
  return folder;
}

// The folder the run folders lie in.
std::string base_folder() {
  const char* env = std::getenv("TMPDIR");
  std::string base = env && env[0] == '/' ? env : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

// Removes everything inside the folder of dir_fd, which it closes; never
// follows a link. A folder left without permissions is opened first (it is
// ours: nothing but our own children wrote here).
void clear_inside(int dir_fd, int depth) {
  DIR* dir = fdopendir(dir_fd);
  if (!dir) {
    close(dir_fd);
    return;
  }
  // Removing while reading may hide entries from the reading: read again
  // until a reading finds nothing more to remove.
  for (bool removed = true; removed;) {
    removed = false;
    rewinddir(dir);
    while (struct dirent* e = readdir(dir)) {
      const char* n = e->d_name;
      if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
      struct stat st;
      if (fstatat(dir_fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(st.st_mode)) {
        if (unlinkat(dir_fd, n, 0) == 0) removed = true;
        continue;
      }
      if (depth >= kMaxDepth) continue;
      if ((st.st_mode & S_IRWXU) != S_IRWXU) fchmodat(dir_fd, n, S_IRWXU, 0);
      const int sub = openat(dir_fd, n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      struct stat again;
      if (fstat(sub, &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
        close(sub);
        continue;
      }
      clear_inside(sub, depth + 1);
      if (unlinkat(dir_fd, n, AT_REMOVEDIR) == 0) removed = true;
    }
  }
  closedir(dir);
}

// The pid in a run folder's name, or 0 when the name is no such name.
pid_t pid_of(const char* name) {
  const size_t prefix = std::strlen(kRunFolderPrefix);
  if (std::strncmp(name, kRunFolderPrefix, prefix) != 0) return 0;
  const char* digits = name + prefix;
  if (*digits == '\0' || *digits == '0') return 0;
  long value = 0;
  for (const char* c = digits; *c; ++c) {
    if (*c < '0' || *c > '9') return 0;
    value = value * 10 + (*c - '0');
    if (value > 1L << 30) return 0;
  }
  return static_cast<pid_t>(value);
}

// Opens the folder name of parent_fd when it is one of ours: a real
// directory (no link), owned by us, reachable by no one else. -1 otherwise.
int open_ours(int parent_fd, const char* name) {
  struct stat st;
  if (fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) return -1;
  const int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat again;
  if (fstat(fd, &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino ||
      again.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

// Removes the folder name of parent_fd, whose handle fd (locked by us) it
// closes, with everything in it, when name still is that folder.
void remove_folder(int parent_fd, const char* name, int fd) {
  struct stat held, now;
  const bool same = fstat(fd, &held) == 0 && fstatat(parent_fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                    held.st_dev == now.st_dev && held.st_ino == now.st_ino;
  const int inside = same ? dup(fd) : -1;
  if (inside >= 0) clear_inside(inside, 0);
  if (same) unlinkat(parent_fd, name, AT_REMOVEDIR);
  close(fd);
}

// True when the process pid is gone.
bool process_gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

int remove_stale_run_folders(const std::string& dir) {
  const int parent = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return 0;
  const int listed = dup(parent);
  DIR* d = listed >= 0 ? fdopendir(listed) : nullptr;
  if (!d) {
    if (listed >= 0) close(listed);
    close(parent);
    return 0;
  }
  std::vector<std::string> stale;
  while (struct dirent* e = readdir(d)) {
    const pid_t pid = pid_of(e->d_name);
    if (pid != 0 && pid != getpid() && process_gone(pid)) stale.emplace_back(e->d_name);
  }
  closedir(d);
  int removed = 0;
  for (const std::string& name : stale) {
    const int fd = open_ours(parent, name.c_str());
    if (fd < 0) continue;
    // A run that holds its lock lives, in a pid space of its own say.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    remove_folder(parent, name.c_str(), fd);
    ++removed;
  }
  close(parent);
  return removed;
}

const std::string& run_folder() {
  RunFolder& f = state();
  if (f.tried) return f.path;
  f.tried = true;
  const int saved = errno;
  f.parent = base_folder();
  remove_stale_run_folders(f.parent);
  f.name = kRunFolderPrefix + std::to_string(getpid());
  const int parent = open(f.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent >= 0) {
    // A folder under our name is a stale one of an earlier process with our pid.
    const bool made = mkdirat(parent, f.name.c_str(), S_IRWXU) == 0;
    if (made || errno == EEXIST) {
      const int fd = open_ours(parent, f.name.c_str());
      if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (!made) clear_inside(dup(fd), 0);
        f.fd = fd;
        f.path = f.parent == "/" ? "/" + f.name : f.parent + "/" + f.name;
        add_exit_hook(remove_run_folder);
      } else if (fd >= 0) {
        close(fd);
      }
    }
    close(parent);
  }
  errno = saved;
  return f.path;
}

void remove_run_folder() {
  RunFolder& f = state();
  if (f.fd < 0) return;
  const int parent = open(f.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent >= 0) {
    remove_folder(parent, f.name.c_str(), f.fd);
    close(parent);
  } else {
    close(f.fd);
  }
  f.fd = -1;
  f.path.clear();
}

}  // namespace qwil
