// How an unpacker is told what to pull out of an archive.
#pragma once

#include <string>
#include <vector>

namespace qwil {

// The argument list of an unpacker run: the option text split at blanks
// (empty pieces dropped), then the archive ("./" put before a name starting
// with '-') and the description-file name as one argument each.
std::vector<std::string> unpacker_args(const std::string& opt, const std::string& archive,
                                       const std::string& desc_name);

}  // namespace qwil
