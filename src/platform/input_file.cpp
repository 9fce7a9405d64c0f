#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/text_handles.h"

namespace qwil {

namespace {

constexpr size_t kWindow = 64 * 1024;  // bytes read at once from a big file

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

bool InputFile::open(const std::string& path) {
  // The descriptor stays non-blocking: reads of a regular file do not heed
  // that (see read_at for a file system that says otherwise).
  fd_ = open_regular_file(path, size_);
  if (fd_ < 0) return false;
  if (size_ > kWholeMax) return true;
  // A byte more than the size shows a file that grew since; a read that
  // gives the size ends it. A file that tells no size (a system file) may
  // hold up to the limit. The buffer is only as big as that, since filling
  // it costs as much as the read.
  const size_t room = size_ > 0 ? static_cast<size_t>(size_) + 1 : kWholeMax + 1;
  buf_.resize(room);
  const long got = read_at(0, buf_.data(), room, size_ > 0 ? size_ : room);
  if (got < 0) return false;
  if (static_cast<size_t>(got) < room) {
    whole_ = true;
    size_ = static_cast<uint64_t>(got);
    buf_.resize(static_cast<size_t>(got));
    close(fd_);  // nothing more is read from it
    fd_ = -1;
    return true;
  }
  // It grew: read it piece by piece, at its size now.
  window_len_ = static_cast<size_t>(got);
  struct stat st;
  if (fstat(fd_, &st) != 0) return false;
  size_ = std::max<uint64_t>(static_cast<uint64_t>(st.st_size), window_len_);
  return true;
}

long InputFile::read_at(uint64_t pos, unsigned char* buf, size_t n, uint64_t enough) {
  size_t done = 0;
  while (done < n && done < enough) {
    const ssize_t r = pread(fd_, buf + done, n - done, static_cast<off_t>(pos + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == EAGAIN && !waiting_) {
      waiting_ = true;
      fcntl(fd_, F_SETFL, 0);
      continue;
    }
    if (r < 0) {
      failed_ = true;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<long>(done);
}

long InputFile::copy(uint64_t pos, void* buf, size_t n) {
  if (!whole_) return read_at(pos, static_cast<unsigned char*>(buf), n, n);
  if (pos >= size_) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - pos));
  std::memcpy(buf, buf_.data() + pos, n);
  return static_cast<long>(n);
}

void InputFile::fill(uint64_t pos, size_t n) {
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - pos));
  if (buf_.size() < n) buf_.resize(n);
  const long got = read_at(pos, buf_.data(), n, n);
  window_at_ = pos;
  window_len_ = got < 0 ? 0 : static_cast<size_t>(got);
}

const unsigned char* InputFile::at(uint64_t pos, size_t n) {
  if (pos > size_ || n > size_ - pos) return nullptr;
  if (whole_) return buf_.data() + pos;
  if (failed_) return nullptr;
  if (pos < window_at_ || pos + n > window_at_ + window_len_) {
    fill(pos, std::max(n, kWindow));
    if (window_len_ < n) return nullptr;
  }
  return buf_.data() + (pos - window_at_);
}

const unsigned char* InputFile::block(uint64_t pos, size_t& len) {
  len = 0;
  if (pos >= size_) return nullptr;
  if (whole_) {
    len = static_cast<size_t>(size_ - pos);
    return buf_.data() + pos;
  }
  if (failed_) return nullptr;
  if (pos < window_at_ || pos >= window_at_ + window_len_) fill(pos, kWindow);
  if (pos < window_at_ || pos >= window_at_ + window_len_) return nullptr;
  len = static_cast<size_t>(window_at_ + window_len_ - pos);
  return buf_.data() + (pos - window_at_);
}

}  // namespace qwil
