// The name field of a destination line, written and read back.
#pragma once

#include <string>

namespace qwil {

// The name field of a destination line: a leading double quote takes the
// name up to the next double quote, else everything before the first blank.
// For names holding a blank, the form written is "name" in double quotes.
std::string quote_name(const std::string& name);

// The file name an old destination line stands for (the reverse of
// quote_name): up to the closing quote of a leading '"', else up to the first
// blank (the whole line when it has none).
std::string entry_name(const std::string& line);

}  // namespace qwil
