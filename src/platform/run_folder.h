// The run's own temporary folder, handed to the programs it starts as their
// TMPDIR: what an unpacker killed before it could clean up leaves there is
// removed with the folder, at the end of the run or by the next run.
#pragma once

#include <string>

namespace qwil {

// The prefix of the folders' names; the run's pid follows it.
inline constexpr const char* kRunFolderPrefix = "qwil-run.";

// The absolute path of the run's folder, made on the first call (0700, owned
// by us, "qwil-run.<pid>" under TMPDIR, or /tmp when TMPDIR is unset or not
// absolute) and removed at the process's end; the stale folders of earlier
// runs that are gone are removed first. "" when it cannot be made (the
// children then get the environment as it is).
const std::string& run_folder();

// Removes the run's folder and everything in it, when it was made.
void remove_run_folder();

// Removes the stale run folders in dir: folders of ours (a real directory,
// owned by this user, not a link) named kRunFolderPrefix and a pid, whose
// process is gone and whose lock nobody holds. Returns how many it removed.
int remove_stale_run_folders(const std::string& dir);

}  // namespace qwil
