// Where the running program itself lies, for the data installed beside it.
#pragma once

#include <string>

namespace qwil {

// The folder of the running executable, links resolved, without a final '/';
// "" when the system cannot tell.
std::string program_dir();

}  // namespace qwil
