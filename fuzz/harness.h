// What the harnesses share: turning the process's end into an exception,
// so that a run that ends the program (a bad number) can be looked at and
// fuzzing goes on, a scratch directory of their own, and the checks of an
// archive reader's walk and extract.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/reader.h"
#include "platform/files.h"
#include "platform/process.h"

namespace qwil_fuzz {

// Thrown by the exit hook in place of ending the process.
struct ProcessEnded {};

// Makes the next end_process throw ProcessEnded (the hook is taken off when
// it runs); the returned id removes it when nothing ended.
inline int trap_end() {
  return qwil::add_exit_hook([] { throw ProcessEnded{}; });
}

// Closes every text handle a harness may have left open when the process
// "ended" in the middle of a read.
inline void close_handles() {
  for (int h = 0; h < 64; ++h) qwil::close_file(h);
}

// A private scratch directory, made once, with a trailing '/'.
inline const std::string& scratch() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/qwfuzzXXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) abort();
    return std::string(made) + "/";
  }();
  return dir;
}

// Replaces the file's contents with the bytes.
inline void write_bytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);
}

// Every byte of the file.
inline std::string read_bytes(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// Stops the run as a finding: the sanitizer runtime reports it.
[[noreturn]] inline void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  abort();
}

// A decoder's answer for a size asked: Ok with exactly that many bytes, or
// another status with nothing in out.
inline void check_decoded(qwil::Status s, const std::string& out, size_t size) {
  if (s == qwil::Status::Ok ? out.size() != size : !out.empty()) finding("a decoder's output is not the size asked");
}

// Walks src with reader, then extracts every entry handed over, as the
// program does. Checked: a member extracted Ok has the size its header
// claims and the CRC it stores (crc_of computes it over the bytes), and is a
// plain, whole, unencrypted file; a failed extract leaves no output. Gives
// the walk's status; entries gets what the walk handed over.
template <class CrcOf>
qwil::Status walk_and_extract(const qwil::Reader& reader, qwil::ByteSource& src, const qwil::Limits& limits,
                              CrcOf crc_of, std::vector<qwil::Entry>& entries) {
  const qwil::Status walked = reader.walk(src, limits, [&](const qwil::Entry& e) {
    entries.push_back(e);
    return true;
  });
  for (const qwil::Entry& e : entries) {
    std::string out;
    if (reader.extract(src, e, limits, out) == qwil::Status::Ok) {
      if (out.size() != e.size) finding("a member of another size than its header claims");
      if (crc_of(out) != e.crc) finding("a member whose CRC does not hold");
      if (e.encrypted || !e.whole || !e.regular) finding("a garbled, split or special member was decoded");
    } else if (!out.empty()) {
      finding("output left after a failed extract");
    }
  }
  return walked;
}

}  // namespace qwil_fuzz
