// Turning an extracted description file into the one-line form of a
// destination entry: 40-column rows, hard spaces, colour codes removed.
#pragma once

#include <string>

#include "formats/member.h"

namespace qwil {

constexpr size_t kDescReadMax = kMemberTextMax;  // bytes of a description file read (4094)
constexpr size_t kFlattenStop = 4054;  // no character starts at or after this position
constexpr size_t kRowWidth = 40;       // columns of one description row

// Reads the first 4094 bytes of the open description file in text mode (CRs
// dropped, nothing after a Ctrl-Z) into text; a NUL byte ends the text.
// False, text left as it was, when the read fails (errno says why).
bool read_description(int handle, std::string& text);

// The "Sorry, I can't find ..." message of a description file that is not
// there (printed in line mode unless quiet, the message box in display mode).
void report_no_description();

// Converts raw description bytes in place (drop_noninfo_lines when asked,
// flatten_description), then shows the result (description window in display
// mode, "Converted description" line otherwise).
void convert_description(std::string& text);

// Removes lines with fewer than charactersneeded letters and digits, and
// "@X" colour codes.
std::string& drop_noninfo_lines(std::string& text);
// Joins the lines into 40-column rows with fill characters.
std::string& flatten_description(std::string& text);

// A description (CP437) as line mode prints it: control bytes escaped; on a
// terminal whose locale is UTF-8 the rest converted to UTF-8, elsewhere the
// bytes as they are.
std::string shown_description(const std::string& text);
// A file name as line mode prints it: control bytes escaped; on a terminal
// whose locale is UTF-8 a byte that forms no UTF-8 is read as CP437.
std::string shown_name(const std::string& name);

}  // namespace qwil
