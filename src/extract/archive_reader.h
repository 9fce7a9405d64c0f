// The built-in archive reader: a slot whose prog is "@archive" is served in
// the process itself, through libarchive, instead of by an unpacker program.
// Nothing is ever written to the directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qwil {

// The prog of a slot that the built-in reader serves (no program has a name
// starting with '@' on PATH).
inline constexpr char kArchiveReaderProg[] = "@archive";

// True when prog names the built-in reader.
bool is_archive_reader(const std::string& prog);

// True when this build holds the reader (it was built with libarchive).
bool archive_reader_available();

// Result of one look into an archive.
enum class MemberRead {
  Found,        // text holds the member as the conversion would read it
  NotFound,     // no such member, or the archive or member is damaged/encrypted
  Unreadable,   // the archive file itself could not be opened or read: nothing is known
  NoLibrary,    // the archive needs libarchive, which could not be loaded: nothing is known
  Unavailable,  // this build has no reader
};

// Looks once through archive for a regular-file entry (never a link) whose
// base name equals name ASCII-case-insensitively: an entry at the root wins,
// else the first in archive order. On Found, text is what reading that file
// extracted would give: at most 4094 bytes, CR dropped, ended at a Ctrl-Z or
// NUL. A member that cannot be read whole and clean gives NotFound, never
// part of its text.
MemberRead read_archive_member(const std::string& archive, const std::string& name,
                               std::string& text);

// The text-mode view of raw member bytes, as the extracted file would be read:
// CR dropped, a Ctrl-Z ends it, at most 4094 characters kept, a NUL ends it.
std::string member_text(const std::string& raw);

// Whether entry path (as stored: '/' or '\' separate folders, leading "./"
// and "/" ignored) has the base name name, ASCII-case-insensitively; depth
// gets 0 for an entry at the root, 1 for one in a folder.
bool member_matches(std::string_view path, const std::string& name, int& depth);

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

// Raw bytes of one member read through to check its integrity before the
// text counts; what lies beyond is not looked at (a description is short).
inline constexpr size_t kVerifyMax = size_t{1} << 20;

// The choice of the reader's one walk through an archive: the first regular
// match at the root ends it; the first one in a folder is read on the way
// and kept unless a root match follows.
class MemberChoice {
 public:
  // Whether a match at depth (0 at the root) is to be read now.
  bool wants(int depth) const { return depth == 0 || !have_folder_; }
  // Takes what reading a wanted match gave (ok: read whole and clean);
  // true when the walk ends with it.
  bool take(int depth, bool ok, std::string text);
  // The answer once the walk has ended; text gets the member's text on Found.
  MemberRead result(std::string& text);

 private:
  bool have_root_ = false, root_ok_ = false;
  bool have_folder_ = false, folder_ok_ = false;
  std::string text_;  // of the root match, else of the first folder match
};

}  // namespace qwil
