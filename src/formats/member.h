// Which member of an archive is the description, one rule for every reader:
// a regular file whose base name is the name looked for, in any ASCII case,
// the first at the root, else the first in a folder; and the text of that
// member as the extracted file would be read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qwil {

// Bytes of a member kept as its text, as a text-mode read of the extracted
// file keeps them.
inline constexpr size_t kMemberTextMax = 4094;

// Raw bytes of one member read through to check its integrity before the
// text counts; what lies beyond is not looked at (a description is short).
inline constexpr size_t kVerifyMax = size_t{1} << 20;

// Result of one look into an archive.
enum class MemberRead {
  Found,        // text holds the member as the conversion would read it
  NotFound,     // no such member, no archive, or the member is damaged, encrypted or not whole
  Unsupported,  // the member is packed in a method the reader does not have
  TooLarge,     // a bound of the look was reached before the answer was known
  Unreadable,   // the archive file itself could not be opened or read: nothing is known
  NoLibrary,    // the archive needs libarchive, which could not be loaded: nothing is known
  Unavailable,  // this build has no reader
};

// Whether entry path (as stored: '/' or '\' separate folders, leading "./"
// and "/" ignored) has the base name name, ASCII-case-insensitively; depth
// gets 0 for an entry at the root, 1 for one in a folder.
bool member_matches(std::string_view path, const std::string& name, int& depth);

// The text-mode view of raw member bytes, as the extracted file would be read:
// CR dropped, a Ctrl-Z ends it, at most 4094 characters kept, a NUL ends it.
std::string member_text(std::string_view raw);

// Collects member bytes fed in pieces the way member_text reads them whole.
class TextSink {
 public:
  // Takes the next n raw bytes of the member.
  void feed(const char* p, size_t n);
  // The text: what member_text gives for every byte fed.
  std::string finish();

 private:
  std::string text_;
  size_t taken_ = 0;
  bool ended_ = false;
};

// The choice of a reader's one walk through an archive: the first regular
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
  // For a walk that decodes only once it has ended: whether the match at
  // depth becomes the one to decode (a root match replaces a folder one);
  // ends gets true when the walk ends with it.
  bool offer(int depth, bool& ends);

 private:
  bool have_root_ = false, root_ok_ = false;
  bool have_folder_ = false, folder_ok_ = false;
  std::string text_;  // of the root match, else of the first folder match
};

}  // namespace qwil
