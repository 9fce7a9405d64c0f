// The two checksums the archive formats store: CRC-16 as ARC, ZOO and LHA
// keep it, CRC-32 as zip, ARJ and RAR keep it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qwil {

// CRC-16/ARC (polynomial 0x8005 reflected, start 0) of n bytes, continued
// from crc (0 to begin).
uint16_t crc16_arc(uint16_t crc, const void* data, size_t n);

// CRC-32 (the zip one) of n bytes, continued from crc (0 to begin).
uint32_t crc32_zip(uint32_t crc, const void* data, size_t n);

}  // namespace qwil
