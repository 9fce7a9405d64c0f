#include "formats/sfx.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "base/crc.h"
#include "formats/mz.h"

namespace qwil {

namespace {

constexpr unsigned char kRar4[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr unsigned char kRar5[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
constexpr unsigned char k7z[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

uint64_t le64(const unsigned char* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

// RAR 1.5-4: the marker block, then a main header (type 0x73) whose CRC,
// the low half of the CRC-32 of its bytes after the CRC, holds.
bool rar4_at(ByteSource& src, uint64_t pos) {
  const unsigned char* h = src.at(pos + sizeof kRar4, 7);
  if (!h || h[2] != 0x73) return false;
  const size_t size = le16(h + 5);
  if (size < 13) return false;
  const unsigned char* all = src.at(pos + sizeof kRar4, size);
  if (!all) return false;
  const uint16_t stored = le16(all);
  return static_cast<uint16_t>(crc32_zip(0, all + 2, size - 2)) == stored;
}

// RAR 5: the signature, then a main archive header (type 1) whose CRC-32
// covers its size field and its bytes.
bool rar5_at(ByteSource& src, uint64_t pos) {
  const uint64_t at = pos + sizeof kRar5;
  const unsigned char* h = src.at(at, 4 + 3);
  if (!h) return false;
  const uint32_t stored = le32(h);
  uint64_t size = 0;
  size_t n = 0;
  for (int shift = 0; n < 3; shift += 7) {
    const unsigned char b = h[4 + n++];
    size |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
    if (n == 3) return false;
  }
  if (size == 0 || size > 0x10000) return false;
  const unsigned char* all = src.at(at + 4, n + static_cast<size_t>(size));
  if (!all || crc32_zip(0, all, n + static_cast<size_t>(size)) != stored) return false;
  return all[n] == 1;  // the header type, a one-byte number
}

// 7z: the signature header's CRC over the start header, and the next header
// it points to within the file.
bool sevenzip_at(ByteSource& src, uint64_t pos) {
  const unsigned char* h = src.at(pos, 32);
  if (!h || h[6] != 0) return false;  // major version 0
  if (crc32_zip(0, h + 12, 20) != le32(h + 8)) return false;
  const uint64_t next_at = le64(h + 12), next_size = le64(h + 20);
  const uint64_t room = src.size() - pos - 32;
  return next_size > 0 && next_at <= room && next_size <= room - next_at;
}

}  // namespace

uint64_t embedded_archive_start(ByteSource& src) {
  const uint64_t image = mz_overlay_start(src);
  if (image == 0) return 0;
  const uint64_t end = std::min(src.size(), kSfxScanMax);
  constexpr size_t kWindow = 64 * 1024, kOverlap = 32;
  for (uint64_t base = image; base < end; base += kWindow) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kWindow + kOverlap, src.size() - base));
    const unsigned char* p = src.at(base, n);
    if (!p) return 0;
    // Copied: the checks below read the source again.
    const std::string window(reinterpret_cast<const char*>(p), n);
    for (size_t i = 0; i < std::min(n, kWindow); ++i) {
      const char c = window[i];
      if (c != 'R' && c != '7') continue;
      const std::string_view at(window.data() + i, n - i);
      const uint64_t pos = base + i;
      if (at.size() >= sizeof kRar5 && std::memcmp(at.data(), kRar5, sizeof kRar5) == 0 && rar5_at(src, pos))
        return pos;
      if (at.size() >= sizeof kRar4 && std::memcmp(at.data(), kRar4, sizeof kRar4) == 0 && rar4_at(src, pos))
        return pos;
      if (at.size() >= sizeof k7z && std::memcmp(at.data(), k7z, sizeof k7z) == 0 && sevenzip_at(src, pos))
        return pos;
    }
  }
  return 0;
}

}  // namespace qwil
