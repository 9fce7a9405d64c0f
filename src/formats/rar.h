// The RAR header walker (RAR 1.5-4 and RAR 5): what the archive reader needs
// of a RAR archive's own headers beyond what libarchive gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/byte_source.h"

namespace qwil {

// The stored CRC-32 of the file header that libarchive returned as entry
// number index (counting every entry from 0) of a RAR archive. libarchive
// checks no CRC of a stored RAR member, so the reader does: false when the
// headers cannot be walked up to it or its base name is not name (the check
// cannot be made, so the member is not taken); has_crc false when the
// archive keeps no CRC-32 for it.
bool rar_stored_crc(ByteSource& src, size_t index, const std::string& name, bool& has_crc,
                    uint32_t& crc);

}  // namespace qwil
