// Which archiver slot handles a file, by its extension, and which member of a
// group of volumes is extracted from.
#pragma once

#include <string>

namespace qwil {

struct FileEntry;

// The next entry (at most three characters) of an extension list, through the
// one program-wide cursor; "" at the end of the list or at an empty entry,
// which also puts the cursor back to 0. list == nullptr only resets the cursor.
std::string next_ext(const std::string* list);

// The first slot (0-8) whose extension list holds the extension after the
// name's LAST '.', compared ASCII-case-insensitively with digits as '0'; -1.
int archiver_index(const std::string& name);

// True when the extension after the entry's LAST '.' is ext (first three
// characters, ASCII-case-insensitively, no digit mapping).
bool member_has_ext(const FileEntry& entry, const std::string& ext);

// The member to extract from: first if it has ext, else the group's last
// member if that has it, else first.
const FileEntry* pick_member(const FileEntry* first, const std::string& ext);

}  // namespace qwil
