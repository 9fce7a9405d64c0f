// Watching one directory at a time for the names that appear in it (created
// there or moved into it), so that a program's output can be found without
// listing the directory or trying names one by one.
#pragma once

#include <string>
#include <vector>

namespace qwil {

class DirWatch {
 public:
  DirWatch() = default;
  DirWatch(const DirWatch&) = delete;
  DirWatch& operator=(const DirWatch&) = delete;
  // Stops the watch and lets go of the system's watch instance.
  ~DirWatch();

  // Starts watching dir (any watch running is stopped first); false when the
  // system cannot watch it, and take then reports the names as unknown. One
  // instance of the system's watch serves every start of the object: closing
  // one costs milliseconds, adding and removing a watch on it very little.
  bool start(const std::string& dir);
  // Stops watching; take reports the names as unknown from now on.
  void stop();
  // Appends to names every name that appeared in the directory since the
  // start or the last take (in the order seen, repeats possible). False when
  // that list may be incomplete: no watch running, or events were lost; once
  // false it stays false until the next start.
  bool take(std::vector<std::string>& names);

 private:
  // Reads every queued event; with names, keeps those of the current watch.
  void drain(std::vector<std::string>* names);

  int fd_ = -1;   // the watch instance, kept from the first start on
  int wd_ = -1;   // the current directory's watch on it, -1 when none
  bool complete_ = false;
};

// Lets start succeed (true, the default) or fail as if the system had no
// watches (false): the callers' fallback is exercised through it (tests).
void set_dirwatch_enabled(bool enabled);

}  // namespace qwil
