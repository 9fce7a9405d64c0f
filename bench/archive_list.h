// The archive list that the benchmark's loops read: one archive name a line,
// relative to the current folder.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

namespace bench {

// Calls each(archive) for every non-empty line of the file LIST, until it
// returns false; returns the number of archives given to it, or -1 (with a
// message naming PROG) when LIST cannot be read.
template <class Each>
long for_each_archive(const char* prog, const char* list_path, Each each) {
  std::ifstream list(list_path);
  if (!list) {
    std::fprintf(stderr, "%s: cannot read %s\n", prog, list_path);
    return -1;
  }
  long archives = 0;
  std::string archive;
  while (std::getline(list, archive)) {
    if (archive.empty()) continue;
    ++archives;
    if (!each(archive)) break;
  }
  return archives;
}

}  // namespace bench
