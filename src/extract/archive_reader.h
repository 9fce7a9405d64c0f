// The built-in archive reader: a slot whose prog is "@archive" is served in
// the process itself, by the readers of the formats layer and libarchive,
// instead of by an unpacker program. Nothing is ever written to the
// directory.
#pragma once

#include <string>

#include "formats/member.h"

namespace qwil {

// The prog of a slot that the built-in reader serves (no program has a name
// starting with '@' on PATH).
inline constexpr char kArchiveReaderProg[] = "@archive";

// True when prog names the built-in reader.
bool is_archive_reader(const std::string& prog);

// True when this build holds the reader (it was built with libarchive).
bool archive_reader_available();

// Looks once through archive for a regular-file entry (never a link) whose
// base name equals name ASCII-case-insensitively (the choice of
// MemberChoice), whatever the archive's name: a plain zip from its central
// directory, an archive that a reader of the formats layer bids for with
// that reader, anything else with libarchive. On Found, text is what reading
// that file extracted would give: at most 4094 bytes, CR dropped, ended at a
// Ctrl-Z or NUL. A member that cannot be read whole and clean gives
// NotFound, never part of its text. Unsupported and TooLarge: why, when
// given, gets what the user is told.
MemberRead read_archive_member(const std::string& archive, const std::string& name,
                               std::string& text, std::string* why = nullptr);

// Lets zips be read by libarchive alone (false) instead of from their central
// directory first (true, the default): the two ways must give the same
// answers, which the tests hold them to.
void set_zip_directory_reading(bool enabled);

// Allows (true) or forbids the reader to keep the archive it read last, read
// whole, and to answer the next looks into the same path from it without
// reading the file again; either way what was kept is dropped. Only for a
// caller that knows the files stay as they are between its looks, and that
// forbids it again before the folder changes (the paths are relative).
void keep_last_archive(bool allowed);

}  // namespace qwil
