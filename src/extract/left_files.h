// What an unpacker left in the directory: found by the watch, by trying the
// case variants of a name, or by listing; read once, then cleared, while what
// bore a description-file name before the pass is never touched.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/dirwatch.h"

namespace qwil {

// What taking the file left under a description-file name gave.
enum class Taken {
  Nothing,  // no file of the unpacker's is there
  Text,     // text holds what the file gave
  Failed,   // a regular file was there but could not be read; why says so
};

// One per program run (the system's watch instance is kept from pass to
// pass); begin and end frame each directory pass.
class LeftFiles {
 public:
  // Starts a pass in the current directory: with unpacking, watches it and
  // notes what already bears a description-file name; without, knows nothing.
  void begin(bool unpacking);
  // Ends the pass: the watch stops and what was noted is forgotten.
  void end();

  // Makes sure no earlier attempt left anything under name.
  void clear_stale(const std::string& name);
  // After the unpacker ran for name: reads the first 4094 bytes of the
  // extracted file, if a regular one is there, as text mode stores them,
  // into text, then removes it. Anything else found under the name (a link,
  // FIFO, directory) is removed unread and the next variant tried. A regular
  // file that cannot be opened or read gives Failed; it is removed too.
  Taken take(const std::string& name, std::string& text, std::string& why);
  // Removes every case variant of name that the unpacker left once the file
  // is done with: an unpacker may write a member twice in two cases, and a
  // variant left behind would be taken by the next archive as its own
  // description. Run only after the taken file is gone, so that on a file
  // system that ignores case the variants name nothing.
  void clear_case_forms(const std::string& name);

 private:
  bool is_preexisting(const std::string& name) const;
  void snapshot_preexisting();
  bool update_appeared();
  bool worth_probing(size_t letters) const;
  // look_error gets the errno of the first look that failed, when it is 0.
  std::string locate_extracted(const std::string& name, const std::vector<std::string>& refused, int& look_error);

  // Entries that bore a description-file name before the pass started: they
  // are not the unpacker's, so the run never reads, renames or removes them.
  std::vector<std::string> preexisting_;
  size_t dir_entries_ = 0;  // entries of the directory when the pass started

  // Watches the directory from before the snapshot to the end of the pass,
  // so that the case variants an unpacker wrote are found among the names
  // that appeared instead of being tried one by one.
  DirWatch watch_;
  bool watching_ = false;  // every name that appeared since the start is known
  std::vector<std::string> appeared_;  // those of them that are description-file names, byte order
};

}  // namespace qwil
