// Carrying the entries of an old destination file over into the new one.
#pragma once

#include <string>

namespace qwil {

struct GroupList;

// Copies every old entry; files that have one leave the groups (their whole
// group in Smart/VerySmart). old_handle -1: nothing to do.
void keep_old_entries(GroupList& list, int old_handle, int new_handle);
// Copies the old entries of files not in the groups; entries of collected
// files are dropped so that those files are described again.
void replace_old_entries(GroupList& list, int old_handle, int new_handle);
// Writes again the old lines of name that the last replace_old_entries
// dropped (once): a file that could not be looked into keeps its entry.
void put_back_replaced(int new_handle, const std::string& name);

}  // namespace qwil
