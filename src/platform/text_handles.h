// Files opened in DOS text mode, by small handle numbers: CR LF on disk, LF
// in memory, Ctrl-Z the end of the data; every open refuses what is not a
// regular file without waiting on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/entries.h"

namespace qwil {

// Opens path read-only in text mode (CR dropped, Ctrl-Z ends the data),
// without waiting (a FIFO never blocks the open) and only when it is a
// regular file (a link to one is followed); a handle or -1.
int open_text(const std::string& path);
// Like open_text, but never follows a symbolic link; a handle or -1.
int open_text_regular(const std::string& path);
// The same, stamp getting what the open saw of the file.
int open_text_regular(const std::string& path, FileStamp& stamp);
// Opens path read-only as a plain descriptor, as open_text does (a link
// followed, no wait in the open, regular files only: errno EISDIR for a
// directory, EINVAL for anything else); size gets its size. The descriptor
// (or -1) keeps O_NONBLOCK, which reads of a regular file do not heed: the
// archive reader opens one per archive and saves the call that clears it,
// clearing it only where a read is refused with EAGAIN.
int open_regular_file(const std::string& path, uint64_t& size);
// Creates (or truncates) path for writing in text mode (LF stored as CR LF),
// permissions rw for everyone as the umask allows; a handle or -1.
int create_text(const std::string& path);
// Creates path for writing in text mode; fails when anything at all stands
// there (a link included). Only the owner may read or write it until
// copy_attributes or set_new_file_attributes gives it its own; a handle or -1.
int create_text_exclusive(const std::string& path);
// From now on a Ctrl-Z read through handle is an ordinary byte, as a NUL is,
// except the DOS end mark: a run of Ctrl-Z bytes, with CRs and LFs among
// them, that begins with a Ctrl-Z and reaches the end of the file, which
// ends the data.
void keep_ctrl_z(int handle);
// Like create_text_exclusive, but with the permissions a newly created file
// gets (rw for everyone as the umask allows) from the start: for a file that
// takes no other file's permissions; a handle or -1.
int create_text_new(const std::string& path);
// Like create_text_exclusive, but the file is made only once what is written
// through the handle stops being, byte for byte from the start, what the
// file of same_as (a handle open for reading, read through a descriptor of
// its own) holds: until then writes are compared, not written, and a
// rewrite that gives the old file's bytes makes no file at all. A write that
// makes the file and fails to (see text_file_made) returns -1; a handle or -1.
int create_text_unless_same(const std::string& path, int same_as);
// Makes the file of such a handle now, with what was written through it; 0
// (also when it was made already) or -1.
int make_text_file(int handle);
// False for a handle of create_text_unless_same whose file is not made yet.
bool text_file_made(int handle);
// True when making such a handle's file failed (not the writing of it).
bool text_file_not_creatable(int handle);
// The bytes written (or compared) through a writing handle so far.
uint64_t text_bytes_written(int handle);

// Reads up to n text bytes into buf; the count stored, 0 at the end, -1 on error.
long read_file(int handle, char* buf, size_t n);
// Reads the next n bytes of the file at most, as DOS does in text mode: they
// are stored less their CRs, up to a Ctrl-Z; the count stored, 0 at the end,
// -1 on error.
long read_file_bytes(int handle, char* buf, size_t n);
// Writes n text bytes; returns n on success, fewer when the disk is full, -1 on error.
long write_file(int handle, const char* buf, size_t n);
// Closes a handle from open_text/create_text; 0 or -1.
int close_file(int handle);
// Flushes what was written through the handle, and its attributes, to the
// disk; 0 or -1.
int sync_file(int handle);

// From now on the handle (a writing one) keeps the CRC-32 of its bytes for
// written_intact, those written so far read back now: for a file another
// program may write to, and only then (it costs a pass over every byte).
void watch_written(int handle);
// Whether path still names the file of handle (one from
// create_text_exclusive, watched since before anything else could write
// to it) as the handle wrote it: 1 the same file, with one link and
// exactly the bytes written through the handle; 0 something else (another
// file, a file written over, nothing); -1 the look or the read-back of
// watch_written failed (errno; EBADF for a handle not watched).
int written_intact(int handle, const std::string& path);

}  // namespace qwil
