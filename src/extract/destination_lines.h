// The destination lines of the archive run: one line per described file, or
// in the VerySmart mode the description spread over the members of a group.
#pragma once

#include <cstddef>
#include <string>

namespace qwil {

struct FileEntry;

constexpr size_t kEntryLimit = 4014;  // bound of append_bounded for a file name
constexpr size_t kSpreadMax = 3999;   // description part of the last member's line (VerySmart)

// Queues one destination line on dest through put_output: the name (quoted
// when it holds a blank), a blank, the description part, a LF. A name the
// format cannot hold gets no line; that is reported, and the run goes on.
void write_line(int dest, const std::string& name, const std::string& part);

// Gives each member of the group whose first member is first one 40-column
// row of text in turn, and the last member the rest up to maximumlines x 40
// or 3999 characters; a member whose name cannot be stored is reported and
// its row goes to the next one.
void spread_description(int dest, const FileEntry* first, const std::string& text);

// Appends source to dest while dest holds fewer than limit - 1 characters.
std::string& append_bounded(std::string& dest, const std::string& source, size_t limit);
// Cuts text to maximumlines x 40 characters (a negative value counts as 0).
std::string& limit_description(std::string& text);

// True when name can stand in a destination line (no LF, CR or '"').
bool name_storable(const std::string& name);

}  // namespace qwil
