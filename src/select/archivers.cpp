// Archiver slots by extension: the extension lists are walked entry by entry
// through one program-wide cursor, as every caller shares it.
#include "select/archivers.h"
#include "base/ascii.h"

#include "base/settings.h"
#include "select/groups.h"

namespace qwil {

namespace {

// Index into the list that next_ext was last handed; 0 after every complete scan.
size_t ext_cursor = 0;

constexpr size_t kEntryChars = 3;  // an entry is handed out as at most three characters


// The text after the last '.', cut to three characters and lower-cased
// (ASCII only); digits as '0' when map_digits. false when there is no '.'.
bool extension_of(const std::string& name, bool map_digits, std::string& ext) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  ext.clear();
  for (size_t i = dot + 1; i < name.size() && ext.size() < kEntryChars; ++i) {
    char c = lower_ascii(name[i]);
    if (map_digits && is_digit(c)) c = '0';
    ext += c;
  }
  return true;
}

// True when a full scan of list (from its first entry) meets ext; the cursor
// is back at 0 afterwards.
bool list_holds(const std::string& list, const std::string& ext) {
  for (std::string entry = next_ext(&list); !entry.empty(); entry = next_ext(&list)) {
    if (equal_ci(entry, ext)) {
      next_ext(nullptr);
      return true;
    }
  }
  return false;
}

}  // namespace

std::string next_ext(const std::string* list) {
  // The list text ends at its end or at an embedded NUL, as a C text would.
  auto at = [list](size_t i) { return i < list->size() ? (*list)[i] : '\0'; };
  if (list == nullptr || at(ext_cursor) == '\0') {
    ext_cursor = 0;
    return std::string();
  }
  std::string entry;
  while (entry.size() < kEntryChars && at(ext_cursor) != ',' && at(ext_cursor) != '\0')
    entry += (*list)[ext_cursor++];
  if (at(ext_cursor) == ',') ++ext_cursor;
  if (entry.empty()) ext_cursor = 0;  // an empty entry ends the scan for every caller
  return entry;
}

int archiver_index(const std::string& name) {
  std::string ext;
  if (!extension_of(name, true, ext)) return -1;
  next_ext(nullptr);  // every scan starts at a list's first entry
  for (int slot = 0; slot < kSlots; ++slot)
    if (list_holds(settings.archivers[slot].ext, ext)) return slot;
  return -1;
}

bool member_has_ext(const FileEntry& entry, const std::string& ext) {
  std::string own;
  if (!extension_of(entry.name, false, own)) return false;
  return equal_ci(own, ext);
}

const FileEntry* pick_member(const FileEntry* first, const std::string& ext) {
  if (first == nullptr || member_has_ext(*first, ext)) return first;
  const FileEntry* last = first;
  while (last->next != nullptr) last = last->next;
  return member_has_ext(*last, ext) ? last : first;
}

}  // namespace qwil
