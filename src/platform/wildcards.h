// DOS wild cards and the DOS-style search of a folder for the files a
// pattern names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qwil {

// True when name matches the DOS wild-card pattern, ASCII-case-insensitively:
// '*' any run, '?' one character, "*.*" every name (also names without a dot).
bool wildcard_match(std::string_view pattern, std::string_view name);

// Result of find_first/find_next: the names that matched, ascending byte order.
struct FindRecord {
  std::vector<std::string> names;
  size_t next = 0;
  std::string name;  // the current name, exactly as on disk
  // Set by the caller: a name to look out for in the same listing, so that
  // it needs no listing of its own.
  std::string also;
  bool also_listed = false;             // the listing was read whole
  std::vector<std::string> also_found;  // entries equal to also in any case, byte order
  bool also_subdirs = false;            // it held a directory or an entry of unknown type
  bool also_dot_qwil = false;           // it held an entry whose name begins with ".qwil-"
};

// Lists the plain files (mask 0: regular files or links to them, not hidden,
// not system, not starting with '.') of the pattern's directory whose names
// match its name part; returns 0 with the first name in rec.name, or -1.
int find_first(const std::string& pattern, int mask, FindRecord& rec);
// Moves rec to the next name; 0, or -1 at the end.
int find_next(FindRecord& rec);

}  // namespace qwil
