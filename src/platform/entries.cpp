// The entries of a folder one name at a time, on POSIX: renames that refuse
// or replace, removals, identities by device and inode, flushing the folder.
#include "platform/entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/files_shared.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace qwil {

using namespace files_detail;

int rename_file(const std::string& from, const std::string& to) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
  int r = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#else
  int r = static_cast<int>(
      syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
#endif
  if (r == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // The file system cannot refuse to replace by itself: check, then rename.
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  if (errno != ENOENT) return -1;
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

int rename_over(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

int delete_file(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  return unlink(path.c_str()) == 0 ? 0 : -1;
}

int remove_empty_directory(const std::string& path) { return rmdir(path.c_str()); }

int remove_tree(const std::string& path) {
  if (!is_real_directory(path)) return delete_file(path);
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (!ec) return 0;
  errno = ec.value();
  return -1;
}

int sync_directory() {
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int r = retry_interrupted([fd] { return fsync(fd); });
  int err = errno;
  close(fd);
  errno = err;
  return r == 0 ? 0 : -1;
}

int sync_directory(int dir_handle) {
  if (dir_handle < 0) return sync_directory();
  if (retry_interrupted([dir_handle] { return fsync(dir_handle); }) == 0) return 0;
  // A handle opened only to come back (O_PATH) cannot be flushed.
  return errno == EBADF ? sync_directory() : -1;
}

int path_identity(const std::string& path, FileId& id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  id = identity_of(st);
  return 0;
}

FileStamp files_detail::stamp_of(const struct stat& st) {
  FileStamp s;
  s.id = identity_of(st);
  s.mode = st.st_mode;
  s.links = st.st_nlink;
  s.uid = st.st_uid;
  s.gid = st.st_gid;
  s.size = static_cast<uint64_t>(st.st_size);
  s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

bool FileStamp::regular() const { return S_ISREG(mode); }
bool FileStamp::directory() const { return S_ISDIR(mode); }
bool FileStamp::symlink() const { return S_ISLNK(mode); }

std::string why_not_plain(const FileStamp& st) {
  if (st.symlink()) return "is a symbolic link";
  if (st.directory()) return "is a directory";
  if (!st.regular()) return "is not a regular file";
  if (st.links != 1) return "has " + std::to_string(st.links) + " links";
  return "";
}

int look_at(const std::string& path, FileStamp* stamp) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (stamp) *stamp = stamp_of(st);
    return 1;
  }
  return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
}

int handle_stamp(int handle, FileStamp& stamp) {
  const int fd = handle_fd(handle);
  struct stat st;
  if (fd < 0) errno = EBADF;
  if (fd < 0 || fstat(fd, &st) != 0) return -1;
  stamp = stamp_of(st);
  return 0;
}

uint32_t own_uid() { return static_cast<uint32_t>(geteuid()); }

std::string random_temp_name(const std::string& prefix, const std::vector<std::string>& taken) {
  for (int tries = 0; tries < 100; ++tries) {
    uint64_t r = 0;
    if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) return "";
    std::string candidate = prefix + std::to_string(r % 10000000000000000ULL) + ".$$$";
    if (std::find(taken.begin(), taken.end(), candidate) != taken.end()) continue;
    const int there = look_at(candidate);
    if (there == 0) return candidate;
    if (there < 0) return "";
  }
  errno = EEXIST;
  return "";
}

bool is_real_directory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool is_plain_file(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string temp_name(const std::string& dir, const std::string& prefix, const std::vector<std::string>& taken) {
  if (prefix.size() > 5 || prefix.find_first_of("./") != std::string::npos) return "";
  std::string base = dir;
  if (!base.empty() && base.back() != '/') base += '/';
  for (unsigned long i = 0; i < 1000000; ++i) {
    std::string candidate = base + prefix + std::to_string(i) + ".$$$";
    if (std::find(taken.begin(), taken.end(), candidate) != taken.end()) continue;
    struct stat st;
    if (lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) return candidate;
  }
  return "";
}

int change_dir(const std::string& path) { return chdir(path.c_str()) == 0 ? 0 : -1; }

}  // namespace qwil
