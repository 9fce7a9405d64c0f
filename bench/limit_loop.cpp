// The limit of the "@archive" reader over the benchmark's zips: a bare loop
// that does only what cannot be left out. For every archive of a list it
// reads the file (one read when it is small), finds the end record and walks
// the central directory, picks the member as the reader does (a root entry
// first, else the first in a folder, the names tried in order), inflates it
// with zlib and checks its CRC-32. Nothing of the program is used, nothing
// is converted or written, and no hostile input is guarded against beyond
// staying inside the buffer: the benchmark's own zips are all it reads.
//
//   limit_loop LIST NAME...   LIST holds one archive name a line (relative
//                             to the current folder)
//
// Prints "archives=N found=F bytes=B" (B: raw bytes of the members found);
// exit code 0, 2 on bad use.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive_list.h"

namespace {

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Whether the n bytes at a are name, ASCII-case-insensitively.
bool same_ci(const unsigned char* a, size_t n, const std::string& name) {
  if (n != name.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = a[i], y = static_cast<unsigned char>(name[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The whole file in buf (one read for a small one); false when unreadable.
bool load(const std::string& path, std::vector<unsigned char>& buf) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t got = read(fd, buf.data(), buf.size());
  if (got == static_cast<ssize_t>(buf.size())) {  // a big one: the rest too
    struct stat st;
    if (fstat(fd, &st) == 0) {
      buf.resize(static_cast<size_t>(st.st_size));
      got = pread(fd, buf.data(), buf.size(), 0);
    }
  } else if (got >= 0) {
    buf.resize(static_cast<size_t>(got));
  }
  close(fd);
  return got >= 0;
}

// The member's raw bytes for name, picked as the reader picks it.
bool find_member(const std::vector<unsigned char>& f, const std::string& name, std::string& out) {
  const size_t n = f.size();
  if (n < 22) return false;
  size_t e = n - 22;
  const size_t stop = n > 22 + 65535 ? n - 22 - 65535 : 0;
  while (e > stop && !(f[e] == 'P' && f[e + 1] == 'K' && f[e + 2] == 5 && f[e + 3] == 6)) --e;
  if (f[e] != 'P' || f[e + 3] != 6) return false;
  const size_t dir_size = le32(&f[e + 12]), dir_at = le32(&f[e + 16]);
  if (dir_at > n || dir_size > n - dir_at) return false;
  const unsigned char* root = nullptr;
  const unsigned char* folder = nullptr;
  for (size_t at = dir_at; at + 46 <= dir_at + dir_size;) {
    const unsigned char* p = &f[at];
    const size_t len = le16(p + 28), step = 46 + len + le16(p + 30) + le16(p + 32);
    if (at + 46 + len > n) return false;
    const unsigned char* path = p + 46;
    size_t base = len;
    while (base > 0 && path[base - 1] != '/') --base;
    if (same_ci(path + base, len - base, name)) {
      if (base == 0) {
        root = p;
        break;
      }
      if (!folder) folder = p;
    }
    at += step;
  }
  const unsigned char* c = root ? root : folder;
  if (!c) return false;
  const size_t local = le32(c + 42), packed = le32(c + 20), size = le32(c + 24);
  if (local + 30 > n) return false;
  const size_t data = local + 30 + le16(&f[local + 26]) + le16(&f[local + 28]);
  if (data > n || packed > n - data) return false;
  out.resize(size);
  if (le16(c + 10) == 0) {
    if (packed != size) return false;
    std::memcpy(out.data(), &f[data], size);
  } else {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = const_cast<unsigned char*>(&f[data]);
    z.avail_in = static_cast<uInt>(packed);
    z.next_out = reinterpret_cast<unsigned char*>(out.data());
    z.avail_out = static_cast<uInt>(size);
    const int r = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (r != Z_STREAM_END || z.total_out != size) return false;
  }
  return crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(size)) == le32(c + 16);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: limit_loop LIST NAME...\n");
    return 2;
  }
  const std::vector<std::string> names(argv + 2, argv + argc);
  long found = 0, bytes = 0;
  std::string member;
  std::vector<unsigned char> buf;
  const long archives = bench::for_each_archive("limit_loop", argv[1], [&](const std::string& archive) {
    buf.resize(64 * 1024);
    if (!load(archive, buf)) return true;
    for (const std::string& name : names) {
      if (find_member(buf, name, member)) {
        ++found;
        bytes += static_cast<long>(member.size());
        break;
      }
    }
    return true;
  });
  if (archives < 0) return 2;
  std::printf("archives=%ld found=%ld bytes=%ld\n", archives, found, bytes);
  return 0;
}
