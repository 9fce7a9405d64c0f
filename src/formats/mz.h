// DOS executables (MZ) that carry an archive after their program image, as
// self-extracting archives do.
#pragma once

#include <cstdint>

#include "base/byte_source.h"

namespace qwil {

// True when src starts as a DOS executable does ("MZ", or "ZM" in old files).
bool is_mz(ByteSource& src);

// Where the program image of an MZ ("MZ" or "ZM") file ends, which is where
// a DOS self-extractor keeps its archive: the first byte past the image, at
// or beyond the end of the file when there is nothing after it. 0 when src is
// not an MZ file, is too short to hold the fields or claims no pages. For a Windows PE file
// this is the end of the DOS stub only; the archive lies further on.
uint64_t mz_overlay_start(ByteSource& src);

}  // namespace qwil
