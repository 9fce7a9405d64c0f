// The private index of a GroupList (see group_index.cpp for why it is
// exact): for a name, the newest group whose first member is similar,
// found without walking every group, and the members by exact name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "select/groups.h"
#include "select/head_table.h"

namespace qwil {

inline constexpr size_t kParts = 3;  // most part keys a group is filed under

// Position of the first '.', or the length when there is none.
size_t first_dot(const std::string& s);

// The similarity rule with both archiver slots known.
bool similar_core(const std::string& a, int slot_a, const std::string& b, int slot_b);

// The keys a group stands under in the part chains.
struct PartKeys {
  std::array<uint64_t, kParts> key{};
  size_t count = 0;
};

class GroupIndex {
 public:
  // The newest similar group for a name of the given slot, or nullptr.
  FileGroup* find_similar(const std::string& a, int slot) const;

  // Files g under the keys of its current first member.
  void add_group(FileGroup* g);

  // Takes g out of the chains of its current first member.
  void drop_group(FileGroup* g);

  // The keys g stands under now, to be handed to refile after its first
  // member has changed.
  static PartKeys keys_of(const FileGroup* g);

  // Moves g from the chains of its former first member (its keys were old,
  // its first '.' at old_dot) to those of the new one. Chains whose key stays
  // keep g where it stands, so a new first member that differs in one place
  // moves g in a few chains only.
  void refile(FileGroup* g, const PartKeys& old, size_t old_dot);

  // The entries whose name hashes like name (compare the names).
  FileEntry* names_like(const std::string& name) const;

  // Files e under the hash of its name.
  void add_name(FileEntry* e);

  // Takes e out of the chain of its name's hash.
  void drop_name(FileEntry* e);

  // The creation number of a new group: larger than every one before.
  uint32_t next_seq() { return ++seq_; }

 private:
  // The groups of one slot and length whose first members have their first
  // '.' at the same position.
  struct DotShape {
    size_t dot;
    FileGroup* all;  // every such group, newest first
  };

  // Takes g out of the part chain of key (link).
  void leave_chain(uint64_t key, size_t link, FileGroup* g);

  // The record of g's slot and length for first-dot position dot, made when missing.
  DotShape& dot_shape(const FileGroup* g, size_t dot);

  // Takes g out of the chain of all groups of its shape with first '.' at dot.
  void leave_shape(FileGroup* g, size_t dot);

  HeadTable<FileGroup> chains_;  // part key -> newest group of its chain
  HeadTable<FileEntry> names_;   // name hash -> entries
  // (slot, length) -> the first-dot positions in use among first members.
  std::unordered_map<uint64_t, std::vector<DotShape>> shapes_;
  uint32_t seq_ = 0;
};

}  // namespace qwil
