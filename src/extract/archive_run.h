// The archive run of one directory pass: for every file (or group) look into
// it with its slot's unpacker, convert the extracted description and write
// the destination line; a file that cannot be looked into gets no line.
#pragma once

#include <string>
#include <vector>

// Whether a name can stand in a line is asked by the listing of the pass too.
#include "extract/destination_lines.h"

namespace qwil {

struct GroupList;

// Describes the groups in list order, writing lines through put_output;
// unpacking is what starts_unpacker(list) says (the caller has asked it).
void describe_groups(GroupList& list, int dest_handle, bool unpacking);
// Whether describing the list starts an unpacker at all (a file that the
// built-in reader serves, or that no slot handles, starts none).
bool starts_unpacker(const GroupList& list);

// What was said of each file of this program run that could not be looked
// into (its tool was missing, the archive or the extracted file could not
// be read): such a file got no line, and an old entry of its was kept.
const std::vector<std::string>& files_not_looked_into();

}  // namespace qwil
