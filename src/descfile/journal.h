// The journal of a pass: a hidden file in the folder that says, before the
// pass moves the folder's own description files aside and lets unpackers
// write into the folder, what it is about to do (which files go where, and
// the names an unpacker may leave a file under). A pass stopped by anything
// at all, a kill or a power cut included, leaves it behind, and the next run
// undoes that pass from it before it does anything else.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qwil {

inline constexpr char kJournalName[] = ".qwil-journal";

struct Journal {
  std::vector<std::string> desc_names;  // names an unpacker may leave a file under (any case)
  std::vector<std::pair<std::string, std::string>> aside;  // own name, temporary name
};

// Writes j as the folder's journal (there must be none yet) and flushes it
// and the folder to disk; 0, or -1 with errno.
int write_journal(const Journal& j);

// What read_journal found.
enum class JournalRead {
  None,        // no journal: the last pass here ended
  Incomplete,  // its pass was stopped while writing it, before changing anything
  Complete,    // j holds it
  Unusable,    // something stands under the name that is not a journal of
               // ours, or of another folder (one copied with this one); errno
               // says why (EINVAL for what it holds)
};
JournalRead read_journal(Journal& j);

// Removes the folder's journal and, unless the caller flushes the folder
// itself soon after, flushes the folder; 0 or -1.
int remove_journal(bool flush = true);

// Puts the folder's own description files back as they were before the pass
// of j, wherever that pass stopped: everything bearing one of its
// description-file names but the own files in place (so what an unpacker
// left) is removed, then the own files are moved back. 0, or -1 with the
// errno of the first failure when something could not be undone (the
// journal is needed again).
int restore_own_files(const Journal& j);

}  // namespace qwil
