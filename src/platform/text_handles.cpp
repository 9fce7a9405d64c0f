// The text-mode handle table: one slot an open file, with a buffer of its
// own; text is converted a block at a time between CR LF and LF.
#include "platform/text_handles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/files_shared.h"
#include "platform/process.h"

namespace qwil {

using namespace files_detail;

namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr char kCtrlZ = 0x1A;

// One open file of the text layer.
struct TextHandle {
  int fd = -1;
  bool writing = false;
  bool ended = false;  // Ctrl-Z or end of file seen
  std::unique_ptr<char[]> buf;
  size_t pos = 0, len = 0;
  uint64_t buf_offset = 0;      // where in the file buf begins
  bool ctrl_z_ordinary = false;  // see keep_ctrl_z
  uint64_t ordinary_until = 0;   // a Ctrl-Z before this offset is known to be data
  int read_error = 0;            // a failed read not yet reported (bytes came first)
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
  h.buf_offset = 0;
  h.ctrl_z_ordinary = false;
  h.ordinary_until = 0;
  h.read_error = 0;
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

}  // namespace

namespace files_detail {

int open_regular_fd(const char* path, int flags, mode_t mode, bool follow, uint64_t* size, bool blocking) {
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
  // The status flags are the ones opened with: setting those drops
  // O_NONBLOCK without asking for them first.
  if (blocking) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

int handle_fd(int handle) {
  TextHandle* h = lookup(handle);
  return h ? h->fd : -1;
}

}  // namespace files_detail

int open_text(const std::string& path) {
  int fd = open_regular_fd(path.c_str(), O_RDONLY, 0, true);
  if (fd < 0) return -1;
  return new_handle(fd, false);
}

int open_regular_file(const std::string& path, uint64_t& size) {
  return open_regular_fd(path.c_str(), O_RDONLY, 0, true, &size, false);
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

void keep_ctrl_z(int handle) {
  if (TextHandle* h = lookup(handle)) h->ctrl_z_ordinary = true;
}

namespace {

bool end_mark_byte(char c) { return c == kCtrlZ || c == '\r' || c == '\n'; }

// Whether the Ctrl-Z at buf index at starts the DOS end mark: nothing but
// Ctrl-Z, CR and LF from there to the end of the file. When it does not, the
// first other byte's offset is kept, so the bytes up to it are not looked at
// again. The file is looked ahead with pread: the reading offset stays.
bool starts_end_mark(TextHandle& h, size_t at) {
  for (size_t i = at; i < h.len; ++i)
    if (!end_mark_byte(h.buf[i])) {
      h.ordinary_until = h.buf_offset + i;
      return false;
    }
  std::unique_ptr<char[]> ahead(new char[kBlock]);
  uint64_t offset = h.buf_offset + h.len;
  for (;;) {
    const ssize_t r = pread(h.fd, ahead.get(), kBlock, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR && pending_signal() == 0) continue;
    if (r == 0) return true;
    if (r < 0) {
      // Unknown: taken as data; the read that follows meets the error itself.
      h.ordinary_until = offset;
      return false;
    }
    for (ssize_t i = 0; i < r; ++i)
      if (!end_mark_byte(ahead[static_cast<size_t>(i)])) {
        h.ordinary_until = offset + static_cast<uint64_t>(i);
        return false;
      }
    offset += static_cast<uint64_t>(r);
  }
}

// Where the data of the take bytes at buf index from end: at the first Ctrl-Z,
// or for a handle that keeps them, at the end mark only.
size_t data_end(TextHandle& h, size_t from, size_t take) {
  const char* src = h.buf.get() + from;
  for (size_t at = 0; at < take;) {
    const void* z = std::memchr(src + at, kCtrlZ, take - at);
    if (!z) break;
    const size_t i = static_cast<size_t>(static_cast<const char*>(z) - src);
    if (!h.ctrl_z_ordinary || (h.buf_offset + from + i >= h.ordinary_until && starts_end_mark(h, from + i))) {
      h.ended = true;
      return i;
    }
    at = i + 1;
  }
  return take;
}

// Text-mode read into buf: CRs dropped, a Ctrl-Z ends the data. It stops when
// n bytes are stored, or with bytes_of_file when n bytes of the file are taken.
long read_text(int handle, char* buf, size_t n, bool bytes_of_file) {
  TextHandle* h = lookup(handle);
  if (!h || h->writing) {
    errno = EBADF;
    return -1;
  }
  if (h->read_error != 0) {
    errno = std::exchange(h->read_error, 0);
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
        if (stored > 0) {  // give what we have; the error with the next call
          h->read_error = errno;
          break;
        }
        return -1;
      }
      if (r == 0) {
        h->ended = true;
        break;
      }
      h->buf_offset += h->len;
      h->pos = 0;
      h->len = static_cast<size_t>(r);
    }
    const char* src = h->buf.get() + h->pos;
    size_t avail = h->len - h->pos;
    size_t take = data_end(*h, h->pos, std::min(avail, n - counted));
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

}  // namespace qwil
