// Zip archives read from their central directory with zlib, in place of
// libarchive's walk of them, for plain zips: most archives of a collection
// are small zips, and for them the general walk costs several times the
// reading itself. Anything this reader does not know to the last detail it
// leaves to libarchive, so that the answer never depends on which of the two
// read the archive.
#pragma once

#include <string>

#include "base/byte_source.h"

namespace qwil {

enum class ZipLook {
  Found,     // text holds the member as the conversion would read it
  NotFound,  // no such member, or the one chosen is damaged or encrypted
  Declined,  // not a plain zip as far as this reader can tell: ask libarchive
};

// Looks for name in the zip archive src as the walk through libarchive
// would (entries in the order of their data, regular files only, the
// member chosen by MemberChoice); Declined for every archive or entry that
// walk could treat otherwise, and when a read fails (src.failed() then says
// so).
ZipLook look_in_zip(ByteSource& src, const std::string& name, std::string& text);

}  // namespace qwil
