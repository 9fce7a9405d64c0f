// The pass over one directory (and, with recursesubdirs, the tree below it).
#pragma once

#include <string>
#include <vector>

namespace qwil {

// Describes the current directory with the specifications (name parts only,
// walk order) and, with recursesubdirs, every directory below it, depth first.
void describe_directory(const std::vector<std::string>& specs);

// The exit code of a run in which some files (or folders) could not be
// looked into.
constexpr int kSomeNotLookedInto = 4;

// Splits the list of file specifications by directory part and runs one pass per distinct
// directory, in the order each first appears; the current directory only when
// some specification has no directory part. Returns the run's exit code: 0,
// or kSomeNotLookedInto.
int describe_specs(const std::vector<std::string>& spec_list);

// When some files or folders of the run could not be looked into, says so
// on the error stream and asks for another run; in display mode, where the
// message box showed them, it lists them first (call it once the screen has
// been given back).
void report_files_not_looked_into();

}  // namespace qwil
