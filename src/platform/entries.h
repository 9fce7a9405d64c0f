// The entries of a folder one name at a time: what stands at a name, which
// file it is, renames, removals, temporary names, and flushing the folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qwil {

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
// The identity of what path names (a link followed); 0 or -1.
int path_identity(const std::string& path, FileId& id);

// What a look at one entry saw: which file it is, its type and permission
// bits, its links, owner, size and times (nanoseconds).
struct FileStamp {
  FileId id;
  uint32_t mode = 0;  // type and permission bits (st_mode)
  uint64_t links = 0;
  uint32_t uid = 0, gid = 0;
  uint64_t size = 0;
  int64_t mtime_ns = 0, ctime_ns = 0;
  bool regular() const;
  bool directory() const;
  bool symlink() const;
  // Same file with the same size and times: nothing wrote to it or renamed it.
  bool unchanged(const FileStamp& other) const {
    return id == other.id && size == other.size && mtime_ns == other.mtime_ns && ctime_ns == other.ctime_ns;
  }
};
// What keeps the entry of st from being a file of its own, as words that
// follow its name: "is a symbolic link", "is a directory", "is not a
// regular file", "has N links"; "" for a regular file with one link.
std::string why_not_plain(const FileStamp& st);
// Looks at path itself (a link is not followed): 1 something stands there
// (stamp, when given, filled), 0 nothing does (ENOENT, or a path part that
// is no directory), -1 the look failed (errno): an existence check that
// cannot tell must not be taken for "none".
int look_at(const std::string& path, FileStamp* stamp = nullptr);
// The stamp of the open file behind handle (one of text_handles.h); 0 or -1.
int handle_stamp(int handle, FileStamp& stamp);
// The effective user id of this process (the owner of the files it makes).
uint32_t own_uid();

// True when path is a directory itself, not a symbolic link to one.
bool is_real_directory(const std::string& path);
// True when something (of any type, links not followed) exists at path.
bool path_exists(const std::string& path);
// True when path itself is a regular file (a link is not followed).
bool is_plain_file(const std::string& path);

// A path in dir ("./" style, '/' added when missing) named prefix, the lowest
// free number from 0 and ".$$$", naming no existing file and none of taken;
// "" when the prefix is longer than 5 characters or holds a dot.
std::string temp_name(const std::string& dir, const std::string& prefix,
                      const std::vector<std::string>& taken = {});

// A name in the current directory made of prefix, a random number no file
// of the folder can be known to hold in advance, and ".$$$", naming no
// existing entry and none of taken; "" when none can be found or the look
// fails (errno).
std::string random_temp_name(const std::string& prefix, const std::vector<std::string>& taken = {});

// Changes the current directory; 0 or -1.
int change_dir(const std::string& path);

}  // namespace qwil
