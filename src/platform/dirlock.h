// Handles on directories: an advisory lock that makes a second run over the
// same directory wait for the first, and ways into a subdirectory and back
// that never follow a link and hold a bounded number of descriptors.
#pragma once

#include <string>

#include "platform/entries.h"

namespace qwil {

// A handle on the current directory (readable when possible, else one that
// only allows coming back); -1 when it cannot be opened.
int open_current_directory();
// Takes the exclusive advisory lock on the directory of the handle without
// waiting: 1 taken, 0 held by another process, -1 not possible here. Closing
// the handle releases it.
int try_lock_directory(int dir_handle);
// Waits for the exclusive advisory lock; a fatal signal noted before or
// during the wait ends the process through check_signals. 0, or -1 when the
// lock is not possible.
int lock_directory(int dir_handle);
// The path of the current directory, for messages; "" when it cannot be told.
std::string current_directory_path();
// Lets the programs started from now on share the handle and its lock: a run
// killed while its unpacker still works leaves the directory locked until
// that is done. 0 or -1.
int share_with_children(int dir_handle);
// True when the process may open many more files than the handle's number
// (a handle kept open is one fewer for the work below it).
bool handles_to_spare(int dir_handle);
// Undoes share_with_children: the programs started from now on get no copy
// of the handle. 0 or -1.
int keep_from_children(int dir_handle);
// Makes the directory of the handle the current one again; 0 or -1.
int return_to_directory(int dir_handle);
// Closes the handle (and so drops its lock).
void close_directory(int dir_handle);

// A handle on the subdirectory name of the current directory (or of the
// directory of parent_handle, when that is one), opened without following a
// link (a link swapped in for it is refused); -1 when name is not a
// directory of its own or cannot be read.
int open_subdirectory(const std::string& name, int parent_handle = -1);
// The identity of the directory of the handle; 0 or -1.
int directory_identity(int dir_handle, FileId& id);
// Makes the parent of the current directory the current one, when it is the
// directory id (nothing moved the tree meanwhile); 0 or -1.
int return_to_parent(const FileId& id);

}  // namespace qwil
