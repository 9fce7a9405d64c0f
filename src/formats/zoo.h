// The reader of ZOO archives: a header pointing at a chain of directory
// entries, each pointing at its member's data and at the next entry.
#pragma once

#include "formats/reader.h"

namespace qwil {

// One reader for all of them; it holds no state.
const Reader& zoo_reader();

}  // namespace qwil
