// The reader of ARC archives and of PAK's, which share their layout: a run
// of entries, each a 0x1A byte, a method byte and a header, ended by 0x1A 0x00.
#pragma once

#include "formats/reader.h"

namespace qwil {

// One reader for all of them; it holds no state.
const Reader& arc_reader();

}  // namespace qwil
