// The journal of a pass: a hidden file in the folder that says, before the
// pass moves the folder's own description files aside and lets unpackers
// write into the folder, what it is about to do (which files go where, and
// the names an unpacker may leave a file under). A pass stopped by anything
// at all, a kill or a power cut included, leaves it behind, and the next run
// undoes that pass from it before it does anything else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qwil {

inline constexpr char kJournalName[] = ".qwil-journal";

// One of the folder's own files moved aside: its name, the temporary name
// it went to, and which file it was (inode, size, modification time), so
// that nothing else is ever moved back in its place.
struct AsideFile {
  std::string own, temp;
  uint64_t ino = 0, size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const AsideFile&) const = default;
};

struct Journal {
  std::vector<std::string> desc_names;  // names an unpacker may leave a file under (any case)
  std::vector<AsideFile> aside;
  // Read back in the folder it was written in (same device and inode).
  // Only then does the undo remove anything: a folder remounted since (a
  // loop device attached again, a subvolume) has another device number, and
  // its own files are still moved back.
  bool this_folder = true;
};

// Writes j as the folder's journal (there must be none yet) and flushes it
// and the folder (through dir_handle, or -1: an open of its own) to disk;
// 0, or -1 with errno.
int write_journal(const Journal& j, int dir_handle = -1);

// What read_journal found.
enum class JournalRead {
  None,        // no journal: the last pass here ended
  Incomplete,  // its pass was stopped while writing it, before changing anything
  Complete,    // j holds it
  Unusable,    // something stands under the name that is no journal of
               // this user's passes (why says what): not a regular file
               // with one link, owned by this user with mode 0600, or not
               // what a pass writes
  Failed,      // it could not be looked at or read (errno)
};
JournalRead read_journal(Journal& j, std::string* why = nullptr);

// Removes the folder's journal and, unless the caller flushes the folder
// itself soon after, flushes the folder (through dir_handle, or -1: an
// open of its own); 0 or -1.
int remove_journal(bool flush = true, int dir_handle = -1);

// Puts the folder's own description files back as they were before the pass
// of j, wherever that pass stopped: everything bearing one of its
// description-file names but the own files in place (so what an unpacker
// left) is removed (only when j.this_folder), then the own files are moved
// back, each only when its temporary name still holds the file moved there
// and nothing stands under its own name. recovering: the undo of a pass of
// an earlier run, which removes no directory but an empty one (an undo in
// the run itself removes an unpacker's directory whole). 0, or -1 with the
// errno of the first failure when something could not be undone (the
// journal is needed again); why gets a text when the folder itself stands
// in the way (a file changed or in the place of another), empty for a
// failed call.
int restore_own_files(const Journal& j, bool recovering = false, std::string* why = nullptr);

}  // namespace qwil
