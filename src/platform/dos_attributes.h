// DOS attributes on POSIX: read-only kept in the owner's write permission,
// hidden, system and archive in the user.DOSATTRIB extended attribute.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qwil {

// DOS attribute bits kept for a file.
constexpr uint16_t kAttrReadOnly = 0x01;
constexpr uint16_t kAttrHidden = 0x02;
constexpr uint16_t kAttrSystem = 0x04;
constexpr uint16_t kAttrArchive = 0x20;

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

// Gives the file of handle to everything the file of from has: its extended
// attributes (user.DOSATTRIB byte for byte among them), its owner and group
// where this process may set them, and its permission bits; 0 or -1 (when
// the permission bits could not be set). Each extended attribute that could
// not be given goes to not_copied as "NAME: reason".
int copy_attributes(int from, int to, std::vector<std::string>* not_copied = nullptr);
// Gives a file made by create_text_exclusive the permissions a newly
// created file gets (rw for everyone as the umask allows) and the DOS
// attributes attr; 0 or -1.
int set_new_file_attributes(int handle, uint16_t attr);

}  // namespace qwil
