// The ARJ reader: plain archives, the volumes of a set one at a time, and
// DOS self-extracting programs that carry an ARJ archive.
#pragma once

#include "formats/reader.h"

namespace qwil {

// Walks the headers of an ARJ archive (each checked against its CRC-32) and
// decodes members stored or packed with methods 0 to 4, checking their
// CRC-32. Garbled members are reported encrypted and never decoded; pieces
// of a member split over volumes are not whole and not extracted; folders
// and labels are not regular. An MZ file is read as the ARJ archive it
// carries, found after its program image or by a bounded scan in which every
// candidate header is checked.
const Reader& arj_reader();

}  // namespace qwil
