// The archive formats this layer reads itself, and the one way to look into
// an archive with them: the reader is picked by the archive's content (the
// highest bid wins), never by its name, and only the member the shared
// member choice takes is decoded.
#pragma once

#include <span>
#include <string>

#include "base/byte_source.h"
#include "formats/member.h"
#include "formats/reader.h"

namespace qwil {

// Every reader of this layer.
std::span<const Reader* const> format_readers();

// The reader of readers with the highest bid above 0 for src (the first of
// equal bids), or nullptr when none bids.
const Reader* pick_reader(std::span<const Reader* const> readers, ByteSource& src);

// Looks once through src with reader for a regular entry named name (the
// choice of MemberChoice) and decodes that one alone. Found: text is its
// text (member_text). NotFound: there is none, or it is damaged, garbled,
// encrypted or continued in another volume, or the archive is damaged on
// the way to it. Unsupported (a method the reader does not have) and
// TooLarge (a bound of limits reached): why says what, for the user.
// Unreadable: src could not be read.
MemberRead read_member(const Reader& reader, ByteSource& src, const std::string& name,
                       const Limits& limits, std::string& text, std::string& why);

// What the user is told of an archive whose look reached a bound of limits.
std::string too_large_text(const Limits& limits);

}  // namespace qwil
