// Handles on directories: an advisory lock that makes a second run over the
// same directory wait for the first, and a way back to a directory left.
#pragma once

namespace qwil {

// A handle on the current directory (readable when possible, else one that
// only allows coming back); -1 when it cannot be opened.
int open_current_directory();
// Takes the exclusive advisory lock on the directory of the handle without
// waiting: 1 taken, 0 held by another process, -1 not possible here.
int try_lock_directory(int dir_handle);
// Waits for the exclusive advisory lock; a fatal signal noted before or during
// the wait ends the process through check_signals. 0, or -1 when the lock is
// not possible here.
int lock_directory(int dir_handle);
// Releases the lock (closing the handle releases it too); 0 or -1.
int unlock_directory(int dir_handle);
// Makes the directory of the handle the current one again; 0 or -1.
int return_to_directory(int dir_handle);
// Closes the handle (and so drops its lock).
void close_directory(int dir_handle);

}  // namespace qwil
