// What looks into an archive for a description file: an unpacker program
// run through the process layer, or the built-in reader in the process
// itself. The attempts drive either the same way, one description-file name
// at a time.
#pragma once

#include <string>

#include "base/settings.h"
#include "platform/process.h"

namespace qwil {

class LeftFiles;

// The exit status by which an unpacker says that it could not look into the
// archive (its temporary folder, its tool or the delivery failed), as the
// adapters do; it is what env and timeout use for their own failures.
inline constexpr int kCouldNotLook = 125;

// Open files an unpacker start needs at the least: a shell script cannot even
// read its first line under a lower limit (ulimit -n), and its shell's own
// failure looks like any tool's.
inline constexpr long kUnpackerFiles = 16;

// NotLookedInto: the system cannot tell what the archive holds (its tool is
// missing or failed, its unpacker could not start in quiet mode, was killed
// or outlived its deadline, the archive or the extracted file cannot be
// read); such a file gets no line, so that a later run describes it.
enum class Outcome { Ran, StartFailed, NoArchiver, NotLookedInto };

// What the attempts learnt of one file.
struct Look {
  Outcome outcome = Outcome::NoArchiver;
  bool found = false;  // a description file was read: its raw text is in text
  std::string text;
  std::string why;  // for NotLookedInto and StartFailed, what went wrong
  int tried = 0;    // description-file names an attempt was made for
};

// One attempt for desc_names[k] is prepare, look (while the screen is handed
// over to it), collect; clear_left follows once the file is done with.
class Unpacker {
 public:
  virtual ~Unpacker() = default;
  // Gets the directory ready for the look for desc_names[k].
  virtual void prepare(int k) { (void)k; }
  // Looks into archive for desc_names[k]; what needs no more work goes to look.
  virtual void look(const std::string& archive, int k, Look& look) = 0;
  // Takes, with the screen back, what the look for desc_names[k] left.
  virtual void collect(int k, Look& look) {
    (void)k;
    (void)look;
  }
  // Clears what the looks for the first tried names left behind.
  virtual void clear_left(int tried) { (void)tried; }
};

// The slot's unpacker program: each look is one run of it, and what it
// extracted is taken from the directory and cleared through left. A run that
// ends with kCouldNotLook, 126 or 127, is killed by a signal or outlives
// settings.unpackertimeout leaves the file not looked into.
class ProcessUnpacker : public Unpacker {
 public:
  ProcessUnpacker(const ArchiverSlot& slot, LeftFiles& left) : slot_(slot), left_(left) {}
  void prepare(int k) override;
  void look(const std::string& archive, int k, Look& look) override;
  void collect(int k, Look& look) override;
  void clear_left(int tried) override;

 private:
  const ArchiverSlot& slot_;
  LeftFiles& left_;
  ProgramEnd end_;       // how the last run ended
  long too_few_files_ = 0;  // the open-files limit that kept the last run from starting, else 0
};

// The built-in reader ("@archive" slots): reads the member in the process;
// nothing is ever written to the directory.
class ReaderUnpacker : public Unpacker {
 public:
  void look(const std::string& archive, int k, Look& look) override;
};

}  // namespace qwil
