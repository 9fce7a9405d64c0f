// The archive run of one directory pass: for every file (or group) run the
// unpacker, convert the extracted description, write the destination line.
#pragma once

#include <string>
#include <vector>

namespace qwil {

struct GroupList;
struct Look;
class Unpacker;

constexpr size_t kEntryLimit = 4014;  // bound of append_bounded for a file name
constexpr size_t kSpreadMax = 3999;   // description part of the last member's line (VerySmart)

// Describes the groups in list order, writing lines through put_output;
// unpacking is what starts_unpacker(list) says (the caller has asked it).
void describe_groups(GroupList& list, int dest_handle, bool unpacking);
// Whether describing the list starts an unpacker at all (a file that the
// built-in reader serves, or that no slot handles, starts none).
bool starts_unpacker(const GroupList& list);

// Looks into archive with unpacker for each description-file name in turn
// until one is found (look.found, its raw text in look.text) or the file
// cannot be looked into; each look is framed like an unpacker run (the
// pause prompt stays), and look.tried counts the names looked for.
void run_attempts(Unpacker& unpacker, const std::string& archive, Look& look);

// What was said of each file of this program run that could not be looked
// into (its tool was missing, the archive or the extracted file could not
// be read): such a file got no line, and an old entry of its was kept.
const std::vector<std::string>& files_not_looked_into();

// Appends source to dest while dest holds fewer than limit - 1 characters.
std::string& append_bounded(std::string& dest, const std::string& source, size_t limit);
// Cuts text to maximumlines x 40 characters (a negative value counts as 0).
std::string& limit_description(std::string& text);

// True when name can stand in a destination line (no LF, CR or '"').
bool name_storable(const std::string& name);

}  // namespace qwil
