// What the harnesses share: turning the process's end into an exception,
// so that a run that ends the program (a bad number) can be looked at and
// fuzzing goes on, and a scratch directory of their own.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

}  // namespace qwil_fuzz
