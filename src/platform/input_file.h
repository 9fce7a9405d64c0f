// A file opened only to be read, as the archive reader reads archives: never
// blocking in the open (a FIFO put in a file's place cannot hold the run),
// regular files only, read whole at once when small and piece by piece
// (with pread, so no seeks) when not. It is the byte source the archive
// readers read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_source.h"

namespace qwil {

class InputFile final : public ByteSource {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override;

  // Files up to this size are read whole by open, in one read.
  static constexpr size_t kWholeMax = 64 * 1024;

  // Opens path (links followed) and keeps it when it is a regular file; a
  // small one is read whole and let go of at once. False when it cannot be
  // opened, is no regular file, or its reading failed.
  bool open(const std::string& path);

  // The size: of what was read for a file read whole, else as the system
  // gave it at the open.
  uint64_t size() const override { return size_; }
  // True when the file was read whole: what at and block give stays valid.
  bool whole() const { return whole_; }
  // The n bytes at pos, valid until the next call; nullptr when they reach
  // past the end or cannot be read (failed() tells the two apart).
  const unsigned char* at(uint64_t pos, size_t n) override;
  // The bytes from pos on, as many as one read gives (at least one, unless
  // pos is at or past the end); len gets their count, 0 at the end or on an
  // error.
  const unsigned char* block(uint64_t pos, size_t& len);
  // Copies up to n bytes at pos into buf, leaving what at and block gave
  // valid; the count (short only at the end), or -1 on an error.
  long copy(uint64_t pos, void* buf, size_t n);
  // True once a read of the file failed: what it holds is not known.
  bool failed() const override { return failed_; }

 private:
  // Reads up to n bytes at pos into buf, stopping once enough are read; the
  // count (short only at the end), or -1 on an error.
  long read_at(uint64_t pos, unsigned char* buf, size_t n, uint64_t enough);
  // Reads the window: up to n bytes at pos (pos below the size).
  void fill(uint64_t pos, size_t n);

  int fd_ = -1;
  uint64_t size_ = 0;
  bool whole_ = false;        // buf_ holds the whole file
  bool failed_ = false;
  bool waiting_ = false;      // reads made to wait (a file system that honours O_NONBLOCK)
  std::vector<unsigned char> buf_;  // the whole file, or the window read last
  uint64_t window_at_ = 0;          // file position of buf_[0] (window mode)
  size_t window_len_ = 0;           // bytes of buf_ valid (window mode)
};

}  // namespace qwil
