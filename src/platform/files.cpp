// File services on POSIX: DOS wild cards, attributes kept in permissions and
// user.DOSATTRIB, text-mode handles, temporary names and sorted listings.
#include "platform/files.h"
#include "base/ascii.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>

#include "platform/process.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace qwil {

namespace {

constexpr const char* kDosAttrName = "user.DOSATTRIB";
constexpr uint16_t kStoredBits = kAttrHidden | kAttrSystem | kAttrArchive;
constexpr uint16_t kAttrDirectory = 0x10;
constexpr size_t kBlock = 64 * 1024;
constexpr char kCtrlZ = 0x1A;

unsigned long g_listing_failures = 0;  // see listing_failures()
int g_listing_error = 0;                // errno of the latest of them

// Counts a failed listing; errno stays as it is.
void listing_failed() {
  ++g_listing_failures;
  g_listing_error = errno;
}

// Plain '*'/'?' matching, case-insensitive, iterative with one back-track point.
bool glob_match(std::string_view p, std::string_view s) {
  size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (pi < p.size() && (p[pi] == '?' || lower_ascii(p[pi]) == lower_ascii(s[si]))) {
      ++pi;
      ++si;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

// The directory to open for a path prefix: "." for none.
std::string dir_or_dot(const std::string& dir) { return dir.empty() ? std::string(".") : dir; }

// Calls fn with an entry's name, and its type as the listing tells it
// (DT_UNKNOWN where the file system does not) when fn wants that too.
template <class Fn>
void call_entry(Fn& fn, std::string_view name, unsigned char type) {
  if constexpr (std::is_invocable_v<Fn&, std::string_view, unsigned char>) {
    fn(name, type);
  } else {
    fn(name);
  }
}

// Calls fn with every entry name of path in the order the system gives them,
// "." and ".." always among them; false (and counted) when path cannot be
// listed or a read of the listing fails part way. Callers sort only what
// they keep: a big directory is read several times a pass.
template <class Fn>
bool each_entry(const std::string& path, Fn fn) {
  DIR* d = opendir(path.c_str());
  if (!d) {
    listing_failed();
    return false;
  }
  bool dot = false, dotdot = false;
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(d);
    if (!e) break;
    std::string_view n = e->d_name;
    dot |= n == ".";
    dotdot |= n == "..";
    call_entry(fn, n, e->d_type);
  }
  const int err = errno;
  closedir(d);
  if (err != 0) {
    errno = err;
    listing_failed();
    return false;
  }
  if (!dot) call_entry(fn, std::string_view("."), DT_DIR);
  if (!dotdot) call_entry(fn, std::string_view(".."), DT_DIR);
  return true;
}

// dir and name joined by one '/'; name alone when dir is empty.
std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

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

// Reads user.DOSATTRIB of path in its legacy text form; false when absent or in any other form.
bool read_dos_xattr(const std::string& path, uint16_t& bits) {
  char value[64];
  return parse_dos_value(value, getxattr(path.c_str(), kDosAttrName, value, sizeof value), bits);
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

// One open file of the text layer.
struct TextHandle {
  int fd = -1;
  bool writing = false;
  bool ended = false;  // Ctrl-Z or end of file seen
  std::unique_ptr<char[]> buf;
  size_t pos = 0, len = 0;
};

// Every handle ever opened; a closed one has fd -1 and is reused.
std::vector<TextHandle>& handle_table() {
  static std::vector<TextHandle> table;
  return table;
}

// A handle for fd in the first free slot.
int new_handle(int fd, bool writing) {
  auto& table = handle_table();
  size_t slot = 0;
  while (slot < table.size() && table[slot].fd >= 0) ++slot;
  if (slot == table.size()) table.emplace_back();
  TextHandle& h = table[slot];
  h.fd = fd;
  h.writing = writing;
  h.ended = false;
  h.pos = h.len = 0;
  if (!h.buf) h.buf.reset(new char[kBlock * 2]);  // room for a block with every LF doubled
  return static_cast<int>(slot);
}

// The open handle behind a number, or nullptr.
TextHandle* lookup(int handle) {
  auto& table = handle_table();
  if (handle < 0 || static_cast<size_t>(handle) >= table.size()) return nullptr;
  TextHandle& h = table[static_cast<size_t>(handle)];
  return h.fd >= 0 ? &h : nullptr;
}

// Opens with O_NONBLOCK (so that a FIFO cannot hold the open), keeps only
// regular files, then clears O_NONBLOCK; links are followed only when asked.
// size, when given, gets the file's size.
int open_regular_fd(const char* path, int flags, mode_t mode, bool follow = false, uint64_t* size = nullptr) {
  int fd = open(path, flags | (follow ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (!ok || !S_ISREG(st.st_mode)) {
    int err = !ok ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = err;
    return -1;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

// Writes all of buf, looping over partial writes and interruptions; the bytes written.
size_t write_all(int fd, const char* buf, size_t n, int& err) {
  size_t done = 0;
  err = 0;
  while (done < n) {
    ssize_t w = write(fd, buf + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR && pending_signal() == 0) {
      continue;
    } else {
      err = w < 0 ? errno : ENOSPC;
      break;
    }
  }
  return done;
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
    char text[16];
    int n = std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(want));
    if (fsetxattr(fd, kDosAttrName, text, static_cast<size_t>(n), 0) != 0) {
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

// Retries a call cut short by a signal unless the run is to end.
template <class Call>
int retry_interrupted(Call call) {
  int r;
  while ((r = call()) != 0 && errno == EINTR && pending_signal() == 0) {
  }
  return r;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (glob_match(pattern, name)) return true;
  // "x.*" also takes names without an extension ("*.*" every name), and "x."
  // names without a dot, as DOS does.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
    return name.find('.') == std::string_view::npos &&
           glob_match(pattern.substr(0, pattern.size() - 2), name);
  if (!pattern.empty() && pattern.back() == '.' && name.find('.') == std::string_view::npos)
    return glob_match(pattern.substr(0, pattern.size() - 1), name);
  return false;
}

int find_first(const std::string& pattern, int mask, FindRecord& rec) {
  rec.names.clear();
  rec.next = 0;
  rec.name.clear();
  rec.also_listed = false;
  rec.also_found.clear();
  rec.also_subdirs = false;
  size_t slash = pattern.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  std::string mask_part = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  std::vector<std::pair<std::string, unsigned char>> matched;
  if (!each_entry(dir_or_dot(dir), [&](std::string_view n, unsigned char type) {
        if (!rec.also.empty() && equal_ci(n, rec.also)) rec.also_found.emplace_back(n);
        if ((type == DT_DIR || type == DT_UNKNOWN) && n != "." && n != "..") rec.also_subdirs = true;
        if (!n.empty() && n[0] != '.' && wildcard_match(mask_part, n)) matched.emplace_back(n, type);
      })) {
    rec.also_found.clear();
    return -1;
  }
  rec.also_listed = true;
  std::sort(rec.also_found.begin(), rec.also_found.end());
  for (auto& [n, type] : matched) {
    std::string path = join(dir, n);
    // A regular file as the listing says needs no stat; links (followed to
    // what they name) and unknown types do. In big folders this halves the
    // system calls of collecting.
    if (type != DT_REG) {
      struct stat st;
      if (stat(path.c_str(), &st) != 0) continue;
      bool is_dir = S_ISDIR(st.st_mode);
      if (!S_ISREG(st.st_mode) && !(is_dir && (mask & kAttrDirectory))) continue;
    }
    uint16_t bits = 0;
    if (read_dos_xattr(path, bits)) {
      if ((bits & kAttrHidden) && !(mask & kAttrHidden)) continue;
      if ((bits & kAttrSystem) && !(mask & kAttrSystem)) continue;
    }
    rec.names.push_back(std::move(n));
  }
  std::sort(rec.names.begin(), rec.names.end());
  if (rec.names.empty()) {
    errno = ENOENT;
    return -1;
  }
  rec.name = rec.names[0];
  rec.next = 1;
  return 0;
}

int find_next(FindRecord& rec) {
  if (rec.next >= rec.names.size()) {
    errno = ENOENT;
    return -1;
  }
  rec.name = rec.names[rec.next++];
  return 0;
}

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

int open_text(const std::string& path) {
  int fd = open_regular_fd(path.c_str(), O_RDONLY, 0, true);
  if (fd < 0) return -1;
  return new_handle(fd, false);
}

int open_regular_file(const std::string& path, uint64_t& size) {
  return open_regular_fd(path.c_str(), O_RDONLY, 0, true, &size);
}

int open_text_regular(const std::string& path) {
  int fd = open_regular_fd(path.c_str(), O_RDONLY, 0);
  if (fd < 0) return -1;
  return new_handle(fd, false);
}

int create_text(const std::string& path) {
  int fd = open_regular_fd(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return -1;
  return new_handle(fd, true);
}

int create_text_exclusive(const std::string& path) {
  // O_EXCL never follows a link and fails on anything standing there.
  // Open for reading too, so that same_bytes can compare it.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  return new_handle(fd, true);
}

namespace {

// Text-mode read into buf: CRs dropped, a Ctrl-Z ends the data. It stops when
// n bytes are stored, or with bytes_of_file when n bytes of the file are taken.
long read_text(int handle, char* buf, size_t n, bool bytes_of_file) {
  TextHandle* h = lookup(handle);
  if (!h || h->writing) {
    errno = EBADF;
    return -1;
  }
  size_t stored = 0;
  size_t taken = 0;
  size_t& counted = bytes_of_file ? taken : stored;
  while (counted < n && !h->ended) {
    if (h->pos == h->len) {
      ssize_t r = read(h->fd, h->buf.get(), kBlock);
      if (r < 0) {
        if (errno == EINTR && pending_signal() == 0) continue;
        if (stored > 0) break;  // give what we have; the error comes again next call
        return -1;
      }
      if (r == 0) {
        h->ended = true;
        break;
      }
      h->pos = 0;
      h->len = static_cast<size_t>(r);
    }
    const char* src = h->buf.get() + h->pos;
    size_t avail = h->len - h->pos;
    size_t take = std::min(avail, n - counted);
    const void* z = std::memchr(src, kCtrlZ, take);
    if (z) {
      take = static_cast<size_t>(static_cast<const char*>(z) - src);
      h->ended = true;
    }
    for (size_t i = 0; i < take; ++i)
      if (src[i] != '\r') buf[stored++] = src[i];
    h->pos += take;
    taken += take;
  }
  return static_cast<long>(stored);
}

}  // namespace

long read_file(int handle, char* buf, size_t n) { return read_text(handle, buf, n, false); }

long read_file_bytes(int handle, char* buf, size_t n) { return read_text(handle, buf, n, true); }

long write_file(int handle, const char* buf, size_t n) {
  TextHandle* h = lookup(handle);
  if (!h || !h->writing) {
    errno = EBADF;
    return -1;
  }
  size_t consumed = 0;
  char* out = h->buf.get();
  while (consumed < n) {
    // Convert one block; a LF can double it, so the buffer holds twice a block.
    size_t start = consumed, len = 0;
    const size_t stop = std::min(n, start + kBlock);
    while (consumed < stop) {
      // A run up to the next LF copied at once, the LF after a CR.
      const void* lf = std::memchr(buf + consumed, '\n', stop - consumed);
      const size_t run = (lf ? static_cast<size_t>(static_cast<const char*>(lf) - buf) : stop) - consumed;
      std::memcpy(out + len, buf + consumed, run);
      len += run;
      consumed += run;
      if (lf) {
        out[len++] = '\r';
        out[len++] = '\n';
        ++consumed;
      }
    }
    int err = 0;
    size_t wrote = write_all(h->fd, out, len, err);
    if (wrote == len) continue;
    // Short write: count the text bytes that reached the disk whole.
    size_t whole = start, bytes = 0;
    while (whole < consumed) {
      size_t need = buf[whole] == '\n' ? 2 : 1;
      if (bytes + need > wrote) break;
      bytes += need;
      ++whole;
    }
    errno = err;
    if (whole == 0 && err != ENOSPC && err != EFBIG && err != EDQUOT) return -1;
    return static_cast<long>(whole);
  }
  return static_cast<long>(n);
}

int close_file(int handle) {
  TextHandle* h = lookup(handle);
  if (!h) {
    errno = EBADF;
    return -1;
  }
  int fd = h->fd;
  h->fd = -1;
  h->pos = h->len = 0;
  return close(fd) == 0 ? 0 : -1;
}

int sync_file(int handle) {
  TextHandle* h = lookup(handle);
  if (!h) {
    errno = EBADF;
    return -1;
  }
  return retry_interrupted([h] { return fsync(h->fd); }) == 0 ? 0 : -1;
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

int handle_identity(int handle, FileId& id) {
  TextHandle* h = lookup(handle);
  struct stat st;
  if (!h || fstat(h->fd, &st) != 0) return -1;
  id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

bool names_file(const std::string& path, const FileId& id) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 &&
         FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)} == id;
}

int path_identity(const std::string& path, FileId& id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

bool same_bytes(int a, int b) {
  TextHandle* x = lookup(a);
  TextHandle* y = lookup(b);
  struct stat sx, sy;
  if (!x || !y || fstat(x->fd, &sx) != 0 || fstat(y->fd, &sy) != 0 || sx.st_size != sy.st_size) return false;
  std::unique_ptr<char[]> bx(new char[kBlock]), by(new char[kBlock]);
  for (off_t at = 0; at < sx.st_size;) {
    const ssize_t nx = pread(x->fd, bx.get(), kBlock, at);
    if (nx <= 0 || pread(y->fd, by.get(), static_cast<size_t>(nx), at) != nx ||
        std::memcmp(bx.get(), by.get(), static_cast<size_t>(nx)) != 0)
      return false;
    at += nx;
  }
  return true;
}

int copy_attributes(int from, int to) {
  TextHandle* f = lookup(from);
  TextHandle* t = lookup(to);
  struct stat st;
  if (!f || !t || fstat(f->fd, &st) != 0) {
    errno = EBADF;
    return -1;
  }
  // Extended attributes first, while the new file is still the owner's to
  // write; one the old file lacks (a default ACL, say) is taken off.
  const std::vector<std::string> old_names = xattr_names(f->fd);
  for (const std::string& name : xattr_names(t->fd))
    if (std::find(old_names.begin(), old_names.end(), name) == old_names.end())
      fremovexattr(t->fd, name.c_str());
  std::string value;
  for (const std::string& name : old_names)
    if (xattr_value(f->fd, name, value)) fsetxattr(t->fd, name.c_str(), value.data(), value.size(), 0);
  // The owner only where this process may give it; the group then alone.
  if (fchown(t->fd, st.st_uid, st.st_gid) != 0) {
    int group_only = fchown(t->fd, static_cast<uid_t>(-1), st.st_gid);
    (void)group_only;  // not this process's to give: the new file stays its own
  }
  // Last: a change of owner clears the set-id bits.
  return fchmod(t->fd, st.st_mode & 07777) == 0 ? 0 : -1;
}

int set_new_file_attributes(int handle, uint16_t attr) {
  TextHandle* h = lookup(handle);
  if (!h) {
    errno = EBADF;
    return -1;
  }
  // The mask is the process's own and nothing in it changes it: read once.
  static const mode_t mask = [] {
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  const mode_t mode = 0666 & ~mask;
  if (fchmod(h->fd, mode) != 0) return -1;
  return set_attributes_fd(h->fd, mode, attr, true) == 0 ? 0 : -1;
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

bool list_directory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  if (!each_entry(path, [&](std::string_view n) { names.emplace_back(n); })) return false;
  std::sort(names.begin(), names.end());
  return true;
}

bool list_subdirectories(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  std::vector<std::string> unknown;
  if (!each_entry(path, [&](std::string_view n, unsigned char type) {
        if (n == "." || n == "..") return;
        // The listing's type is the entry's own (a link shows as a link);
        // only where the file system gives none is the entry looked at.
        if (type == DT_DIR) names.emplace_back(n);
        else if (type == DT_UNKNOWN) unknown.emplace_back(n);
      }))
    return false;
  for (std::string& n : unknown)
    if (is_real_directory(join(path, n))) names.push_back(std::move(n));
  std::sort(names.begin(), names.end());
  return true;
}

unsigned long listing_failures(int* last_error) {
  if (last_error) *last_error = g_listing_error;
  return g_listing_failures;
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

std::string find_name_ci(const std::string& dir, const std::string& name) {
  if (name.empty()) return "";
  if (path_exists(join(dir, name))) return name;
  std::vector<std::string> all = find_all_ci(dir, name);
  return all.empty() ? std::string() : all.front();
}

std::vector<std::string> find_all_ci(const std::string& dir, const std::string& name) {
  return find_all_ci(dir, std::vector<std::string>{name});
}

std::vector<std::string> find_all_ci(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<std::string> found;
  each_entry(dir_or_dot(dir), [&](std::string_view n) {
    for (const std::string& name : names)
      if (!name.empty() && equal_ci(n, name)) {
        found.emplace_back(n);
        break;
      }
  });
  std::sort(found.begin(), found.end());
  return found;
}

int change_dir(const std::string& path) { return chdir(path.c_str()) == 0 ? 0 : -1; }

}  // namespace qwil
