// The attempts over the description-file names: the archive is looked into
// for each name in turn, each look framed like an unpacker run.
#pragma once

#include <string>

namespace qwil {

struct Look;
class Unpacker;

// Looks into archive with unpacker for each description-file name in turn
// until one is found (look.found, its raw text in look.text) or the file
// cannot be looked into; each look is framed like an unpacker run (the
// pause prompt stays), and look.tried counts the names looked for.
void run_attempts(Unpacker& unpacker, const std::string& archive, Look& look);

}  // namespace qwil
