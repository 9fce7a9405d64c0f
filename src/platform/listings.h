// Whole listings of a folder: sorted, by kind, looked up ignoring ASCII case,
// and a count of the listings that failed.
#pragma once

#include <string>
#include <vector>

namespace qwil {

// Every entry of a directory ("." and ".." included), ascending byte order;
// false when path cannot be listed (not a directory, no access).
bool list_directory(const std::string& path, std::vector<std::string>& names);
// The subdirectories of a directory ("." and ".." left out, links to
// directories too), ascending byte order, from one listing; false when path
// cannot be listed.
bool list_subdirectories(const std::string& path, std::vector<std::string>& names);
// Lets the listings of "." read the current directory through dir_handle
// (a readable handle of it; -1 for none): the listing opens nothing of its
// own. fresh: the handle was never read from (its first listing needs no
// seek to the start). Given again for every directory made current, and -1
// before the handle is closed.
void list_through(int dir_handle, bool fresh = false);
// How many directory listings have failed (could not be opened, or a read
// of one failed) since the program started: every lookup here and every
// find_first reads a listing, and a pass that compares the count before and
// after a step learns that it looked at the folder blind. last_error, when
// given, gets the errno of the latest failure.
unsigned long listing_failures(int* last_error = nullptr);

// The name in dir that equals name ASCII-case-insensitively: name itself when
// it exists, else the first match in byte order; "" when there is none.
std::string find_name_ci(const std::string& dir, const std::string& name);
// Every name in dir equal to name ASCII-case-insensitively, byte order.
std::vector<std::string> find_all_ci(const std::string& dir, const std::string& name);
// Every name in dir equal to one of names ASCII-case-insensitively, byte
// order, from one listing (empty names match nothing).
std::vector<std::string> find_all_ci(const std::string& dir, const std::vector<std::string>& names);

}  // namespace qwil
