// DOS attributes kept in the permissions and in user.DOSATTRIB, read by
// name and set through a descriptor of the file itself.
#include "platform/dos_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "base/ascii.h"
#include "platform/files_shared.h"

namespace qwil {

using namespace files_detail;

namespace {

constexpr const char* kDosAttrName = "user.DOSATTRIB";
constexpr uint16_t kStoredBits = kAttrHidden | kAttrSystem | kAttrArchive;

// The last component of path.
std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Parses a user.DOSATTRIB value of len bytes (len < 0: none) in its legacy
// text form; false when absent or in any other form.
bool parse_dos_value(const char* value, ssize_t len, uint16_t& bits) {
  if (len <= 0) return false;
  size_t n = static_cast<size_t>(len);
  if (value[n - 1] == '\0') --n;  // some writers store the terminating NUL
  if (n < 3 || n > 10 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return false;
  unsigned long v = 0;
  for (size_t i = 2; i < n; ++i) {
    char c = lower_ascii(value[i]);
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return false;
    v = v * 16 + static_cast<unsigned long>(d);
  }
  bits = static_cast<uint16_t>(v & 0xFFFF);
  return true;
}

// The DOS error code nearest to errno err.
int dos_error_for(int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    default: return 5;  // access denied
  }
}

// DOS code for a missing path: 2 when its directory exists, 3 when it does not.
int missing_code(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return 2;
  std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat st;
  if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 2;
  return 3;
}

// stat of path: 0, or the DOS code for why it failed.
int stat_or_code(const std::string& path, struct stat& st) {
  if (stat(path.c_str(), &st) == 0) return 0;
  return errno == ENOENT ? missing_code(path) : dos_error_for(errno);
}

// Sets the DOS attributes of the open file fd whose permission bits are
// mode: user.DOSATTRIB (only when its meaning changes) and the write bits;
// fresh: fd is a file just created, with no attribute to read. 0 or a DOS
// error code.
int set_attributes_fd(int fd, mode_t mode, uint16_t attr, bool fresh = false) {
  char value[64];
  // A file this process has just made carries no user.DOSATTRIB yet.
  const ssize_t len = fresh ? -1 : fgetxattr(fd, kDosAttrName, value, sizeof value);
  uint16_t stored = 0;
  const bool legacy = parse_dos_value(value, len, stored);
  const uint16_t want = attr & kStoredBits;
  // Absent reads as archive only; a foreign form stays as it is.
  const bool write_xattr = legacy ? (stored & kStoredBits) != want : (len < 0 && want != kAttrArchive);
  const mode_t start_mode = mode;
  const mode_t final_mode = (attr & kAttrReadOnly) ? (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH))
                                                   : (mode | S_IWUSR);
  // Writing a user extended attribute needs write permission, so give it first.
  if (write_xattr && !(mode & S_IWUSR)) {
    if (fchmod(fd, mode | S_IWUSR) != 0) return dos_error_for(errno);
    mode |= S_IWUSR;
  }
  if (write_xattr) {
    // "0x" and the bits in lower-case hex without leading zeros (the form
    // parse_dos_value reads).
    char text[8] = {'0', 'x'};
    const char* end = std::to_chars(text + 2, text + sizeof text, static_cast<unsigned>(want), 16).ptr;
    if (fsetxattr(fd, kDosAttrName, text, static_cast<size_t>(end - text), 0) != 0) {
      int err = errno;
      if (err != ENOTSUP && err != EOPNOTSUPP && err != EPERM) {
        if (mode != start_mode) fchmod(fd, start_mode);
        return dos_error_for(err);
      }
    }
  }
  if (final_mode != mode && fchmod(fd, final_mode) != 0) return dos_error_for(errno);
  return 0;
}

// The names of the extended attributes of fd (empty when it has none or the
// file system keeps none).
std::vector<std::string> xattr_names(int fd) {
  std::vector<std::string> names;
  for (int tries = 0; tries < 4; ++tries) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size <= 0) return names;
    std::string buf(static_cast<size_t>(size), '\0');
    const ssize_t got = flistxattr(fd, buf.data(), buf.size());
    if (got < 0 && errno == ERANGE) continue;  // it grew meanwhile
    if (got <= 0) return names;
    for (size_t at = 0; at < static_cast<size_t>(got);) {
      const size_t end = buf.find('\0', at);
      if (end == std::string::npos || end == at) break;
      names.emplace_back(buf, at, end - at);
      at = end + 1;
    }
    return names;
  }
  return names;
}

// The value of the extended attribute name of fd; false when it cannot be read.
bool xattr_value(int fd, const std::string& name, std::string& value) {
  for (int tries = 0; tries < 4; ++tries) {
    const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.assign(static_cast<size_t>(size), '\0');
    const ssize_t got = fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

}  // namespace

namespace files_detail {

bool read_dos_xattr(const std::string& path, uint16_t& bits) {
  char value[64];
  return parse_dos_value(value, getxattr(path.c_str(), kDosAttrName, value, sizeof value), bits);
}

}  // namespace files_detail

int get_attributes(const std::string& path, uint16_t& attr) {
  struct stat st;
  if (int code = stat_or_code(path, st)) return code;
  uint16_t bits = 0;
  attr = read_dos_xattr(path, bits) ? static_cast<uint16_t>(bits & kStoredBits) : kAttrArchive;
  if (!(st.st_mode & S_IWUSR)) attr |= kAttrReadOnly;
  std::string base = base_name(path);
  if (!base.empty() && base[0] == '.' && base != "." && base != "..") attr |= kAttrHidden;
  return 0;
}

int set_attributes(const std::string& path, uint16_t attr) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? missing_code(path) : dos_error_for(errno);
  // A file that may be written but not read is opened for writing, which
  // never truncates it.
  int fd = open_regular_fd(path.c_str(), O_RDONLY, 0);
  if (fd < 0 && errno == EACCES) fd = open_regular_fd(path.c_str(), O_WRONLY, 0);
  if (fd < 0) return dos_error_for(errno);
  int code = set_attributes_fd(fd, st.st_mode & 07777, attr);
  close(fd);
  return code;
}

int copy_attributes(int from, int to, std::vector<std::string>* not_copied) {
  const int f = handle_fd(from);
  const int t = handle_fd(to);
  struct stat st;
  if (f < 0 || t < 0 || fstat(f, &st) != 0) {
    errno = EBADF;
    return -1;
  }
  // Extended attributes first, while the new file is still the owner's to
  // write; one the old file lacks (a default ACL, say) is taken off.
  const std::vector<std::string> old_names = xattr_names(f);
  for (const std::string& name : xattr_names(t))
    if (std::find(old_names.begin(), old_names.end(), name) == old_names.end())
      fremovexattr(t, name.c_str());
  std::string value, given;
  for (const std::string& name : old_names) {
    if (!xattr_value(f, name, value)) {
      if (errno != ENODATA && not_copied) not_copied->push_back(name + ": " + std::strerror(errno));
      continue;
    }
    if (fsetxattr(t, name.c_str(), value.data(), value.size(), 0) == 0) continue;
    const int err = errno;
    // One the new file got anyway (a label the system gives) is not lost.
    if (xattr_value(t, name, given) && given == value) continue;
    if (not_copied) not_copied->push_back(name + ": " + std::strerror(err));
  }
  // The owner only where this process may give it; the group then alone.
  if (fchown(t, st.st_uid, st.st_gid) != 0) {
    int group_only = fchown(t, static_cast<uid_t>(-1), st.st_gid);
    (void)group_only;  // not this process's to give: the new file stays its own
  }
  // Last: a change of owner clears the set-id bits.
  return fchmod(t, st.st_mode & 07777) == 0 ? 0 : -1;
}

int set_new_file_attributes(int handle, uint16_t attr) {
  const int fd = handle_fd(handle);
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  const mode_t mode = 0666 & ~process_umask();
  // A file made with those permissions already needs no change of them.
  if (!made_for_everyone(handle) && fchmod(fd, mode) != 0) return -1;
  return set_attributes_fd(fd, mode, attr, true) == 0 ? 0 : -1;
}

}  // namespace qwil
