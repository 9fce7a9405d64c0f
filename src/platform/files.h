// File services: DOS wild cards, attributes, text-mode files, temporary names
// and directory listings, all mapped onto POSIX. Only src/platform touches the OS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qwil {

// DOS attribute bits kept for a file.
constexpr uint16_t kAttrReadOnly = 0x01;
constexpr uint16_t kAttrHidden = 0x02;
constexpr uint16_t kAttrSystem = 0x04;
constexpr uint16_t kAttrArchive = 0x20;

// True when name matches the DOS wild-card pattern, ASCII-case-insensitively:
// '*' any run, '?' one character, "*.*" every name (also names without a dot).
bool wildcard_match(std::string_view pattern, std::string_view name);

// Result of find_first/find_next: the names that matched, ascending byte order.
struct FindRecord {
  std::vector<std::string> names;
  size_t next = 0;
  std::string name;  // the current name, exactly as on disk
  // Set by the caller: a name to look out for in the same listing, so that
  // it needs no listing of its own.
  std::string also;
  bool also_listed = false;             // the listing was read whole
  std::vector<std::string> also_found;  // entries equal to also in any case, byte order
  bool also_subdirs = false;            // it held a directory or an entry of unknown type
};

// Lists the plain files (mask 0: regular files or links to them, not hidden,
// not system, not starting with '.') of the pattern's directory whose names
// match its name part; returns 0 with the first name in rec.name, or -1.
int find_first(const std::string& pattern, int mask, FindRecord& rec);
// Moves rec to the next name; 0, or -1 at the end.
int find_next(FindRecord& rec);

// Reads the DOS attributes of path into attr: read-only from the owner's write
// permission, hidden/system/archive from user.DOSATTRIB (archive alone when
// absent), hidden for names starting with '.'. Returns 0, or 2 when the file
// does not exist, 3 when the path does not.
int get_attributes(const std::string& path, uint16_t& attr);
// Sets the DOS attributes of path (write permission, user.DOSATTRIB); 0 or a
// DOS error code. Without user extended attributes on the file system, the
// hidden/system/archive part is silently not stored. A symbolic link at path
// is never followed: the change is made through a descriptor of path itself.
int set_attributes(const std::string& path, uint16_t attr);

// Renames from to to; fails (-1) when to exists already. 0 on success.
int rename_file(const std::string& from, const std::string& to);
// Renames from to to, replacing what to names (a file put in place whole,
// in one step); 0 or -1.
int rename_over(const std::string& from, const std::string& to);
// Removes a file (never a directory); 0 or -1.
int delete_file(const std::string& path);
// Removes an empty directory (never a link to one); 0 or -1.
int remove_empty_directory(const std::string& path);
// Removes path: a directory (never one behind a link) with all it holds,
// anything else by unlinking it; 0 or -1.
int remove_tree(const std::string& path);

// Opens path read-only in text mode (CR dropped, Ctrl-Z ends the data),
// without waiting (a FIFO never blocks the open) and only when it is a
// regular file (a link to one is followed); a handle or -1.
int open_text(const std::string& path);
// Like open_text, but never follows a symbolic link; a handle or -1.
int open_text_regular(const std::string& path);
// Opens path read-only as a plain descriptor, as open_text does (a link
// followed, no wait in the open, regular files only: errno EISDIR for a
// directory, EINVAL for anything else); size gets its size. The descriptor
// or -1.
int open_regular_file(const std::string& path, uint64_t& size);
// Creates (or truncates) path for writing in text mode (LF stored as CR LF),
// permissions rw for everyone as the umask allows; a handle or -1.
int create_text(const std::string& path);
// Creates path for writing in text mode; fails when anything at all stands
// there (a link included). Only the owner may read or write it until
// copy_attributes or set_new_file_attributes gives it its own; a handle or -1.
int create_text_exclusive(const std::string& path);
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
// Flushes the entries of the current directory (names made, renamed or
// removed) to the disk; 0 or -1.
int sync_directory();
// The same through an open handle of the current directory (no open of its
// own); a handle that cannot be flushed falls back to sync_directory().
int sync_directory(int dir_handle);

// Which file a handle or a name stands for: device and inode.
struct FileId {
  uint64_t dev = 0, ino = 0;
  bool operator==(const FileId&) const = default;
};
// The identity of the open file behind handle; 0 or -1.
int handle_identity(int handle, FileId& id);
// True when path itself (a link is not followed) is the file id.
bool names_file(const std::string& path, const FileId& id);
// The identity of what path names (a link followed); 0 or -1.
int path_identity(const std::string& path, FileId& id);

// True when the files of two handles (one from create_text_exclusive, one
// opened for reading) hold the same bytes, whatever was read of them.
bool same_bytes(int a, int b);

// Gives the file of handle to everything the file of from has: its extended
// attributes (user.DOSATTRIB byte for byte among them), its owner and group
// where this process may set them, and its permission bits; 0 or -1 (when
// the permission bits could not be set).
int copy_attributes(int from, int to);
// Gives a file made by create_text_exclusive the permissions a newly
// created file gets (rw for everyone as the umask allows) and the DOS
// attributes attr; 0 or -1.
int set_new_file_attributes(int handle, uint16_t attr);

// A path in dir ("./" style, '/' added when missing) named prefix, the lowest
// free number from 0 and ".$$$", naming no existing file and none of taken;
// "" when the prefix is longer than 5 characters or holds a dot.
std::string temp_name(const std::string& dir, const std::string& prefix,
                      const std::vector<std::string>& taken = {});

// Every entry of a directory ("." and ".." included), ascending byte order;
// false when path cannot be listed (not a directory, no access).
bool list_directory(const std::string& path, std::vector<std::string>& names);
// The subdirectories of a directory ("." and ".." left out, links to
// directories too), ascending byte order, from one listing; false when path
// cannot be listed.
bool list_subdirectories(const std::string& path, std::vector<std::string>& names);
// How many directory listings have failed (could not be opened, or a read
// of one failed) since the program started: every lookup above reads a
// listing, and a pass that compares the count before and after a step
// learns that it looked at the folder blind. last_error, when given, gets
// the errno of the latest failure.
unsigned long listing_failures(int* last_error = nullptr);
// True when path is a directory itself, not a symbolic link to one.
bool is_real_directory(const std::string& path);
// True when something (of any type, links not followed) exists at path.
bool path_exists(const std::string& path);
// True when path itself is a regular file (a link is not followed).
bool is_plain_file(const std::string& path);

// The name in dir that equals name ASCII-case-insensitively: name itself when
// it exists, else the first match in byte order; "" when there is none.
std::string find_name_ci(const std::string& dir, const std::string& name);
// Every name in dir equal to name ASCII-case-insensitively, byte order.
std::vector<std::string> find_all_ci(const std::string& dir, const std::string& name);
// Every name in dir equal to one of names ASCII-case-insensitively, byte
// order, from one listing (empty names match nothing).
std::vector<std::string> find_all_ci(const std::string& dir, const std::vector<std::string>& names);

// Changes the current directory; 0 or -1.
int change_dir(const std::string& path);

}  // namespace qwil
