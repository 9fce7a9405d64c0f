// The pass over one directory (and, with recursesubdirs, the tree below it).
#pragma once

#include <string>
#include <vector>

namespace qwil {

// Describes the current directory with the specifications (name parts only,
// walk order) and, with recursesubdirs, every directory below it, depth first.
void describe_directory(const std::vector<std::string>& specs);

// Splits the list of file specifications by directory part and runs one pass per distinct
// directory, in the order each first appears; the current directory only when
// some specification has no directory part.
void describe_specs(const std::vector<std::string>& spec_list);

}  // namespace qwil
