// Turning an extracted description file into the one-line form of a
// destination entry: 40-column rows, hard spaces, colour codes removed.
#pragma once

#include <string>

namespace qwil {

constexpr size_t kDescReadMax = 4094;  // bytes of a description file read

// Opens desc_names[0] (never through a link, regular files only), reads its
// first 4094 bytes in text mode and converts them into text (passed in empty).
// Not found: the "Sorry, I can't find ..." message, text left as it was,
// false.
bool read_description(std::string& text);

// Converts raw description bytes in place (drop_noninfo_lines when asked,
// flatten_description), then shows the result (description window in display
// mode, "Converted description" line otherwise).
void convert_description(std::string& text);

// Removes lines with fewer than charactersneeded letters and digits, and
// "@X" colour codes.
std::string& drop_noninfo_lines(std::string& text);
// Joins the lines into 40-column rows with fill characters.
std::string& flatten_description(std::string& text);

}  // namespace qwil
