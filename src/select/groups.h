// The selected names of one directory, grouped by similarity (volumes of one
// multi-part archive): groups newest first, members in ascending byte order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qwil {

struct FileGroup;

struct FileEntry {
  std::string name;
  FileEntry* next = nullptr;  // next member of the same group
  // Kept by the list for its lookups; the walk needs only name and next.
  FileEntry* prev = nullptr;       // previous member of the same group
  FileGroup* group = nullptr;      // the group holding this entry
  FileEntry* same_hash = nullptr;  // next entry in the list's name chain
};

// Chains a group stands in inside the list's index (see group_index.cpp).
constexpr int kGroupChains = 4;

struct FileGroup {
  FileGroup* next = nullptr;   // next (older) group
  FileEntry* first = nullptr;  // smallest member
  // Kept by the list for its lookups; the walk needs only next and first.
  FileGroup* prev = nullptr;   // previous (newer) group
  FileEntry* last = nullptr;   // greatest member
  std::uint32_t seq = 0;       // creation order: larger is newer
  int slot = -1;               // archiver slot of the members
  std::array<FileGroup*, kGroupChains> chain_next{};  // older neighbour in each index chain
  std::array<FileGroup*, kGroupChains> chain_prev{};  // newer neighbour in each index chain
};

class GroupIndex;  // private lookup structure of the list

// The list of groups; walk it with head/next/first/next.
struct GroupList {
  FileGroup* head = nullptr;
  std::unique_ptr<GroupIndex> index;
  GroupList();
  ~GroupList();
  GroupList(const GroupList&) = delete;
  GroupList& operator=(const GroupList&) = delete;
};

// True when a (being inserted or looked up) belongs in the group whose first
// member is b.
bool names_similar(const std::string& a, const std::string& b);

// Adds a copy of name to the first group (from the head) whose first member
// is similar to it, or to a new group at the head.
void group_insert(GroupList& list, const std::string& name);
// True when a group whose first member is similar to name holds name exactly.
bool group_contains(const GroupList& list, const std::string& name);
// Removes the first member equal to name and, when whole is set or the group
// became empty, its group. An empty list prints "Critical error in remove
// son." and ends with exit code 34.
void group_remove(GroupList& list, const std::string& name, bool whole);
// Number of entries in all groups / number of groups.
int count_entries(const GroupList& list);
int count_groups(const GroupList& list);
// Frees every entry and group; the list is empty afterwards.
void groups_free(GroupList& list);

}  // namespace qwil
