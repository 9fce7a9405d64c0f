#include "formats/rar.h"

#include <algorithm>
#include <cstring>

#include "formats/member.h"

namespace qwil {

namespace {

// Walks the headers of one RAR archive, reading them from the file as it goes.
class RarHeaders {
 public:
  explicit RarHeaders(ByteSource& src) : src_(src) {}

  bool stored_crc(size_t index, const std::string& name, bool& has_crc, uint32_t& crc) {
    char sig[8];
    if (!read_at(0, sig, 8)) return false;
    if (std::memcmp(sig, "Rar!\x1a\x07\x00", 7) == 0) return walk4(index, name, has_crc, crc);
    if (std::memcmp(sig, "Rar!\x1a\x07\x01\x00", 8) == 0) return walk5(index, name, has_crc, crc);
    return false;
  }

 private:
  // Reads up to n bytes at pos; the count read, never more than n.
  size_t read_some(uint64_t pos, char* buf, size_t n) {
    if (pos >= src_.size()) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, src_.size() - pos));
    const unsigned char* p = src_.at(pos, n);
    if (!p) return 0;
    std::memcpy(buf, p, n);
    return n;
  }
  bool read_at(uint64_t pos, char* buf, size_t n) { return read_some(pos, buf, n) == n; }
  static uint32_t le(const char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
  }
  static bool base_is(const std::string& path, const std::string& name) {
    int depth = 0;
    return member_matches(path, name, depth);
  }

  // RAR 1.5-4: 7-byte block heads; the file header (0x74) holds FILE_CRC.
  bool walk4(size_t index, const std::string& name, bool& has_crc, uint32_t& crc) {
    uint64_t pos = 7;
    size_t entry = 0;
    for (int blocks = 0; blocks < 1000000; ++blocks) {
      char h[40];
      if (!read_at(pos, h, 7)) return false;
      const unsigned type = static_cast<unsigned char>(h[2]);
      const uint32_t flags = le(h + 3, 2), size = le(h + 5, 2);
      if (size < 7 || type == 0x7B) return false;
      if (type == 0x73 && (flags & 0x0080)) return false;  // encrypted headers
      uint64_t add = 0;
      if (type == 0x74) {
        if (size < 32 || !read_at(pos, h, 32)) return false;
        add = le(h + 7, 4);
        size_t name_at = 32;
        if (flags & 0x0100) {
          if (size < 40 || !read_at(pos, h, 40)) return false;
          add |= static_cast<uint64_t>(le(h + 32, 4)) << 32;
          name_at = 40;
        }
        if (entry++ == index) {
          const size_t len = le(h + 26, 2);
          std::string stored(len, '\0');
          if (name_at + len > size || !read_at(pos + name_at, stored.data(), len)) return false;
          stored.resize(strnlen(stored.c_str(), len));  // the ASCII part of a Unicode name
          if ((flags & 0x0003) || !base_is(stored, name)) return false;  // split, or not it
          has_crc = true;
          crc = le(h + 16, 4);
          return true;
        }
      } else if (flags & 0x8000) {
        if (!read_at(pos + 7, h, 4)) return false;
        add = le(h, 4);
      }
      pos += size + add;
    }
    return false;
  }

  // Reads a RAR 5 variable-length number at p within n bytes; false past them.
  static bool vint(const char* buf, size_t n, size_t& p, uint64_t& v) {
    v = 0;
    for (int shift = 0; p < n && shift < 64; shift += 7) {
      const unsigned char b = static_cast<unsigned char>(buf[p++]);
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  }

  // RAR 5: CRC32, header size and type as numbers; the file header (type 2)
  // holds the data CRC32 when its flag 0x0004 is set.
  bool walk5(size_t index, const std::string& name, bool& has_crc, uint32_t& crc) {
    uint64_t pos = 8;
    size_t entry = 0;
    for (int blocks = 0; blocks < 1000000; ++blocks) {
      // The CRC32 and the header size: 4 bytes, and at most 3 for a size
      // below the limit.
      char head[7];
      const size_t got = read_some(pos, head, sizeof head);
      size_t p = 4;
      uint64_t hsize = 0;
      if (!vint(head, got, p, hsize) || hsize == 0 || hsize > (size_t{1} << 21)) return false;
      std::string h(hsize, '\0');
      if (!read_at(pos + p, h.data(), hsize)) return false;
      size_t q = 0;
      uint64_t type = 0, flags = 0, extra = 0, data = 0;
      if (!vint(h.data(), hsize, q, type) || !vint(h.data(), hsize, q, flags)) return false;
      if ((flags & 0x0001) && !vint(h.data(), hsize, q, extra)) return false;
      if ((flags & 0x0002) && !vint(h.data(), hsize, q, data)) return false;
      if (type == 4 || type == 5) return false;  // encrypted headers, or the end
      if (type == 2 && entry++ == index) {
        uint64_t fflags = 0, unpacked = 0, attr = 0, comp = 0, os = 0, len = 0;
        if (!vint(h.data(), hsize, q, fflags) || !vint(h.data(), hsize, q, unpacked) ||
            !vint(h.data(), hsize, q, attr))
          return false;
        if (fflags & 0x0002) q += 4;
        uint32_t stored = 0;
        if (fflags & 0x0004) {
          if (q + 4 > hsize) return false;
          stored = le(h.data() + q, 4);
          q += 4;
        }
        if (!vint(h.data(), hsize, q, comp) || !vint(h.data(), hsize, q, os) ||
            !vint(h.data(), hsize, q, len) || q + len > hsize)
          return false;
        if ((flags & 0x0018) || !base_is(h.substr(q, len), name)) return false;  // split, or not it
        has_crc = (fflags & 0x0004) != 0;
        crc = stored;
        return true;
      }
      pos += p + hsize + data;
    }
    return false;
  }

  ByteSource& src_;
};

}  // namespace

bool rar_stored_crc(ByteSource& src, size_t index, const std::string& name, bool& has_crc,
                    uint32_t& crc) {
  return RarHeaders(src).stored_crc(index, name, has_crc, crc);
}

}  // namespace qwil
