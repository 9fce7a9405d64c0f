// The in-process floor of the "@archive" reader: reads the description member
// of every archive of a list with the reader itself, and nothing else (no
// directory pass, no conversion, no destination file).
//
//   read_loop [--libarchive] LIST NAME...
//                            LIST holds one archive name a line (relative to
//                            the current folder); the NAMEs are tried in
//                            order for each archive, as qwil tries its
//                            description-file names. With --libarchive zips
//                            are read by libarchive alone, not from their
//                            central directory
//
// Prints "archives=N found=F bytes=B sum=S" (S: a hash of every text found,
// in order, so that the two ways can be compared); exit code 0, 2 on bad
// use or when the reader is not built.
#include <cstdio>
#include <string>
#include <vector>

#include "archive_list.h"
#include "extract/archive_reader.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--libarchive") {
    qwil::set_zip_directory_reading(false);
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: read_loop LIST NAME...\n");
    return 2;
  }
  if (!qwil::archive_reader_available()) {
    std::fprintf(stderr, "read_loop: this build has no archive reader\n");
    return 2;
  }
  std::vector<std::string> names(argv + 2, argv + argc);
  long found = 0, bytes = 0;
  unsigned long long sum = 0xCBF29CE484222325ull;
  std::string text;
  qwil::keep_last_archive(true);  // as a folder's pass reads them
  const long archives = bench::for_each_archive("read_loop", argv[1], [&](const std::string& archive) {
    for (const std::string& name : names) {
      text.clear();
      if (qwil::read_archive_member(archive, name, text) == qwil::MemberRead::Found) {
        ++found;
        bytes += static_cast<long>(text.size());
        for (unsigned char c : text) sum = (sum ^ c) * 0x100000001B3ull;  // FNV-1a
        sum = (sum ^ 0xFF) * 0x100000001B3ull;
        break;
      }
    }
    return true;
  });
  if (archives < 0) return 2;
  std::printf("archives=%ld found=%ld bytes=%ld sum=%016llx\n", archives, found, bytes, sum);
  return 0;
}
