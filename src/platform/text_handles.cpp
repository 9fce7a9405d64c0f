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

#include "base/crc.h"
#include "platform/files_shared.h"
#include "platform/process.h"

namespace qwil {

using namespace files_detail;

namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr char kCtrlZ = 0x1A;

// One open file of the text layer.
struct TextHandle {
  bool in_use = false;
  int fd = -1;
  bool writing = false;
  bool ended = false;  // Ctrl-Z or end of file seen
  std::unique_ptr<char[]> buf;
  size_t pos = 0, len = 0;
  uint64_t buf_offset = 0;      // where in the file buf begins
  bool ctrl_z_ordinary = false;  // see keep_ctrl_z
  uint64_t ordinary_until = 0;   // a Ctrl-Z before this offset is known to be data
  int read_error = 0;            // a failed read not yet reported (bytes came first)
  uint64_t written = 0;  // bytes written to the file through the handle
  bool watched = false;  // see watch_written
  uint32_t crc = 0;      // the CRC-32 of the bytes written, while watched
  int crc_error = 0;     // reading back what was written before failed
  // A file made only once its bytes differ from those of same_fd's file:
  // until then (made false, fd -1) writes are compared, not written.
  bool made = true;
  bool create_failed = false;  // making it failed (not writing to it)
  bool for_everyone = false;  // made with 0666 as the umask allows
  int same_fd = -1;
  std::string path;
  std::unique_ptr<char[]> cmp;  // the compared bytes of same_fd's file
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
  while (slot < table.size() && table[slot].in_use) ++slot;
  if (slot == table.size()) table.emplace_back();
  TextHandle& h = table[slot];
  h.in_use = true;
  h.made = true;
  h.create_failed = false;
  h.for_everyone = false;
  h.same_fd = -1;
  h.fd = fd;
  h.writing = writing;
  h.ended = false;
  h.pos = h.len = 0;
  h.buf_offset = 0;
  h.ctrl_z_ordinary = false;
  h.ordinary_until = 0;
  h.read_error = 0;
  h.written = 0;
  h.watched = false;
  h.crc = 0;
  h.crc_error = 0;
  if (!h.buf) h.buf.reset(new char[kBlock * 2]);  // room for a block with every LF doubled
  return static_cast<int>(slot);
}

// The open handle behind a number, or nullptr.
TextHandle* lookup(int handle) {
  auto& table = handle_table();
  if (handle < 0 || static_cast<size_t>(handle) >= table.size()) return nullptr;
  TextHandle& h = table[static_cast<size_t>(handle)];
  return h.in_use ? &h : nullptr;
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

int open_regular_fd(const char* path, int flags, mode_t mode, bool follow, uint64_t* size, bool blocking,
                    struct stat* st_out) {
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
  if (st_out) *st_out = st;
  return fd;
}

int handle_fd(int handle) {
  TextHandle* h = lookup(handle);
  return h ? h->fd : -1;
}

bool made_for_everyone(int handle) {
  TextHandle* h = lookup(handle);
  return h && h->for_everyone;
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

int open_text_regular(const std::string& path, FileStamp& stamp) {
  struct stat st;
  // O_NONBLOCK stays: reads of a regular file do not heed it (a read that
  // does is retried without it).
  int fd = open_regular_fd(path.c_str(), O_RDONLY, 0, false, nullptr, false, &st);
  if (fd < 0) return -1;
  stamp = stamp_of(st);
  return new_handle(fd, false);
}

int create_text(const std::string& path) {
  int fd = open_regular_fd(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return -1;
  return new_handle(fd, true);
}

namespace {

// Makes path for create_text_exclusive: a descriptor, or -1.
int create_exclusive_fd(const std::string& path) {
  // O_EXCL never follows a link and fails on anything standing there.
  // Open for reading too, so that written_intact can read it back.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // 0600 whatever the umask: a journal is trusted only so.
  if ((process_umask() & 0600) != 0 && fchmod(fd, 0600) != 0) {
    const int err = errno;
    close(fd);
    unlink(path.c_str());
    errno = err;
    return -1;
  }
  return fd;
}

// Makes the file of a handle from create_text_unless_same, with the bytes
// compared so far copied from the file they matched; 0 or -1.
int make_file(TextHandle& h) {
  if (h.made) return 0;
  const int fd = create_exclusive_fd(h.path);
  if (fd < 0) {
    h.create_failed = true;
    return -1;
  }
  int err = 0;
  for (uint64_t at = 0; at < h.written && err == 0;) {
    // Through the compare buffer: the write that makes the file holds its
    // converted block in buf.
    const ssize_t got = pread(h.same_fd, h.cmp.get(), std::min<uint64_t>(kBlock, h.written - at), static_cast<off_t>(at));
    if (got < 0 && errno == EINTR && pending_signal() == 0) continue;
    if (got <= 0) {
      err = got < 0 ? errno : EIO;  // the file compared shrank meanwhile
      break;
    }
    if (write_all(fd, h.cmp.get(), static_cast<size_t>(got), err) != static_cast<size_t>(got) && err == 0) err = EIO;
    at += static_cast<uint64_t>(got);
  }
  if (err != 0) {
    close(fd);
    unlink(h.path.c_str());
    errno = err;
    return -1;
  }
  h.fd = fd;
  h.made = true;
  return 0;
}

}  // namespace

int create_text_exclusive(const std::string& path) {
  const int fd = create_exclusive_fd(path);
  if (fd < 0) return -1;
  return new_handle(fd, true);
}

void keep_ctrl_z(int handle) {
  if (TextHandle* h = lookup(handle)) h->ctrl_z_ordinary = true;
}

int create_text_new(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  const int handle = new_handle(fd, true);
  handle_table()[static_cast<size_t>(handle)].for_everyone = true;
  return handle;
}

int create_text_unless_same(const std::string& path, int same_as) {
  TextHandle* same = lookup(same_as);
  if (!same || same->fd < 0) {
    errno = EBADF;
    return -1;
  }
  const int same_fd = same->fd;
  const int handle = new_handle(-1, true);
  TextHandle& h = handle_table()[static_cast<size_t>(handle)];
  h.made = false;
  h.same_fd = same_fd;
  h.path = path;
  if (!h.cmp) h.cmp.reset(new char[kBlock * 2]);
  return handle;
}

int make_text_file(int handle) {
  TextHandle* h = lookup(handle);
  if (!h || !h->writing) {
    errno = EBADF;
    return -1;
  }
  return make_file(*h);
}

bool text_file_made(int handle) {
  TextHandle* h = lookup(handle);
  return h && h->made;
}

bool text_file_not_creatable(int handle) {
  TextHandle* h = lookup(handle);
  return h && h->create_failed;
}

uint64_t text_bytes_written(int handle) {
  TextHandle* h = lookup(handle);
  return h ? h->written : 0;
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
        if (errno == EAGAIN && fcntl(h->fd, F_SETFL, O_RDONLY) == 0) continue;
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
    if (!h->made) {
      // Still the bytes of the file compared with: nothing to write yet.
      ssize_t got;
      while ((got = pread(h->same_fd, h->cmp.get(), len, static_cast<off_t>(h->written))) < 0 && errno == EINTR &&
             pending_signal() == 0) {
      }
      if (got == static_cast<ssize_t>(len) && std::memcmp(h->cmp.get(), out, len) == 0) {
        h->written += len;
        if (h->watched) h->crc = crc32_zip(h->crc, out, len);
        continue;
      }
      if (make_file(*h) != 0) return -1;
    }
    size_t wrote = write_all(h->fd, out, len, err);
    h->written += wrote;
    if (h->watched) h->crc = crc32_zip(h->crc, out, wrote);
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
  h->in_use = false;
  h->pos = h->len = 0;
  if (fd < 0) return 0;  // a file never made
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

void watch_written(int handle) {
  TextHandle* h = lookup(handle);
  if (!h || !h->writing || h->watched) return;
  h->watched = true;
  // What was written so far is read back: the file's own bytes, or those
  // of the file compared with while it is not made.
  const int fd = h->made ? h->fd : h->same_fd;
  for (uint64_t at = 0; at < h->written;) {
    // buf is free between the writes of a writing handle.
    const ssize_t got = pread(fd, h->buf.get(), std::min<uint64_t>(kBlock, h->written - at), static_cast<off_t>(at));
    if (got < 0 && errno == EINTR && pending_signal() == 0) continue;
    if (got <= 0) {
      h->crc_error = got < 0 ? errno : EIO;
      return;
    }
    h->crc = crc32_zip(h->crc, h->buf.get(), static_cast<size_t>(got));
    at += static_cast<uint64_t>(got);
  }
}

int written_intact(int handle, const std::string& path) {
  TextHandle* h = lookup(handle);
  if (!h || !h->writing || !h->watched) {
    errno = EBADF;
    return -1;
  }
  if (h->crc_error != 0) {
    errno = h->crc_error;
    return -1;
  }
  struct stat mine, named;
  if (fstat(h->fd, &mine) != 0) return -1;
  if (lstat(path.c_str(), &named) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
  if (identity_of(mine) != identity_of(named) || !S_ISREG(named.st_mode) || named.st_nlink != 1 ||
      static_cast<uint64_t>(mine.st_size) != h->written)
    return 0;
  // Written over in place (an unpacker that opens the name and truncates
  // it): the bytes tell.
  uint32_t crc = 0;
  for (uint64_t at = 0; at < h->written;) {
    const ssize_t got = pread(h->fd, h->buf.get(), kBlock, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR && pending_signal() == 0) continue;
    if (got < 0) return -1;
    if (got == 0) return 0;
    crc = crc32_zip(crc, h->buf.get(), static_cast<size_t>(got));
    at += static_cast<uint64_t>(got);
  }
  return crc == h->crc ? 1 : 0;
}

}  // namespace qwil
