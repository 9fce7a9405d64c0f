// Archives that libarchive reads but does not look for inside a DOS or
// Windows program: the RAR and 7z archives of self-extractors.
#pragma once

#include <cstdint>

#include "base/byte_source.h"

namespace qwil {

// How far into an MZ file an archive is looked for.
inline constexpr uint64_t kSfxScanMax = uint64_t{8} << 20;

// Where the RAR (1.5-4 or 5) or 7z archive an MZ file carries starts: the
// first signature past the program's DOS image, within kSfxScanMax bytes of
// the file's start, whose own header checks out (RAR: the main header's CRC
// right after the marker; 7z: the start header's CRC and a next header that
// lies inside the file). 0 when src is no MZ file or none is found, so that
// bytes that only look like a signature in a program never count.
uint64_t embedded_archive_start(ByteSource& src);

}  // namespace qwil
