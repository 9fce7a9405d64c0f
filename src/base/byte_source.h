// Bytes to read an archive from, wherever they lie: the open archive file in
// the program, a buffer in the tests and the fuzz harnesses. The archive
// readers see nothing else of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qwil {

// The little-endian numbers the archive headers hold, at p.
inline uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The number of bytes there are.
  virtual uint64_t size() const = 0;
  // The n bytes at pos, valid until the next call; nullptr when they reach
  // past the end or cannot be read (failed() tells the two apart).
  virtual const unsigned char* at(uint64_t pos, size_t n) = 0;
  // True once a read failed: what the source holds is not known.
  virtual bool failed() const = 0;
};

// A source over bytes kept elsewhere, which must outlive it.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  const unsigned char* at(uint64_t pos, size_t n) override {
    if (pos > bytes_.size() || n > bytes_.size() - pos) return nullptr;
    return reinterpret_cast<const unsigned char*>(bytes_.data()) + pos;
  }
  bool failed() const override { return false; }

 private:
  std::string_view bytes_;
};

}  // namespace qwil
