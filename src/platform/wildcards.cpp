// DOS wild cards and the DOS-style search: one listing of the pattern's
// folder, kept in byte order, with what the caller asked to look out for.
#include "platform/wildcards.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/ascii.h"
#include "platform/dos_attributes.h"
#include "platform/files_shared.h"

namespace qwil {

using namespace files_detail;

namespace {

constexpr uint16_t kAttrDirectory = 0x10;

// Plain '*'/'?' matching, case-insensitive, iterative with one back-track point.
bool glob_match(std::string_view p, std::string_view s) {
  size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (pi < p.size() && (p[pi] == '?' || lower_ascii(p[pi]) == lower_ascii(s[si]))) {
      ++pi;
      ++si;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (glob_match(pattern, name)) return true;
  // "x.*" also takes names without an extension ("*.*" every name), and "x."
  // names without a dot, as DOS does.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
    return name.find('.') == std::string_view::npos &&
           glob_match(pattern.substr(0, pattern.size() - 2), name);
  if (!pattern.empty() && pattern.back() == '.' && name.find('.') == std::string_view::npos)
    return glob_match(pattern.substr(0, pattern.size() - 1), name);
  return false;
}

int find_first(const std::string& pattern, int mask, FindRecord& rec) {
  rec.names.clear();
  rec.next = 0;
  rec.name.clear();
  rec.also_listed = false;
  rec.also_found.clear();
  rec.also_subdirs = false;
  rec.also_dot_qwil = false;
  size_t slash = pattern.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  std::string mask_part = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  std::vector<std::pair<std::string, unsigned char>> matched;
  if (!each_entry(dir_or_dot(dir), [&](std::string_view n, unsigned char type) {
        if (!rec.also.empty() && equal_ci(n, rec.also)) rec.also_found.emplace_back(n);
        if ((type == DT_DIR || type == DT_UNKNOWN) && n != "." && n != "..") rec.also_subdirs = true;
        if (n.size() > 6 && n[0] == '.' && n.compare(0, 6, ".qwil-") == 0) rec.also_dot_qwil = true;
        if (!n.empty() && n[0] != '.' && wildcard_match(mask_part, n)) matched.emplace_back(n, type);
      })) {
    rec.also_found.clear();
    return -1;
  }
  rec.also_listed = true;
  std::sort(rec.also_found.begin(), rec.also_found.end());
  for (auto& [n, type] : matched) {
    std::string path = join(dir, n);
    // A regular file as the listing says needs no stat; links (followed to
    // what they name) and unknown types do. In big folders this halves the
    // system calls of collecting.
    if (type != DT_REG) {
      struct stat st;
      if (stat(path.c_str(), &st) != 0) continue;
      bool is_dir = S_ISDIR(st.st_mode);
      if (!S_ISREG(st.st_mode) && !(is_dir && (mask & kAttrDirectory))) continue;
    }
    uint16_t bits = 0;
    if (read_dos_xattr(path, bits)) {
      if ((bits & kAttrHidden) && !(mask & kAttrHidden)) continue;
      if ((bits & kAttrSystem) && !(mask & kAttrSystem)) continue;
    }
    rec.names.push_back(std::move(n));
  }
  std::sort(rec.names.begin(), rec.names.end());
  if (rec.names.empty()) {
    errno = ENOENT;
    return -1;
  }
  rec.name = rec.names[0];
  rec.next = 1;
  return 0;
}

int find_next(FindRecord& rec) {
  if (rec.next >= rec.names.size()) {
    errno = ENOENT;
    return -1;
  }
  rec.name = rec.names[rec.next++];
  return 0;
}

}  // namespace qwil
