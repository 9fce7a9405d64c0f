// File groups. The list itself is the plain linked structure the archive run
// walks; beside it a private index finds, for a name, the newest group whose
// first member is similar without walking every group, and finds members by
// exact name, so that collecting or looking up n names costs about n steps.
//
// Why the index finds every similar group: two names are similar only when
// they have the same archiver slot and length L, and only the positions
// before the first '.' of either name (the end of a name counts as a '.')
// are compared; there at most one position differs, or two at the very end.
// A group is filed under keys made from its first member's text before its
// own first '.' (length n): for L <= 7 (where no difference is allowed) the
// whole text; otherwise one key per part of the text, the key leaving that
// part out. The parts are cut so that the last one holds at least two
// characters, so a similar name agrees with the group on at least one key.
// A name whose own first '.' stands at d looks up, for every dot position
// n <= d in use among groups of its slot and length, the keys made from its
// own first n characters; groups whose first '.' comes later than d are
// taken from a chain of all groups of that slot, length and dot position.
// Every candidate is confirmed with the similarity rule itself, so hash
// collisions only cost time. Each chain holds its groups newest first, so the
// first confirmed candidate of a chain is the best that chain can give, and
// the newest over all chains is the one the plain walk from the head finds.
#include "select/groups.h"

#include <cstdio>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/alloc.h"
#include "platform/process.h"
#include "select/archivers.h"

namespace qwil {

namespace {

constexpr size_t kParts = 3;          // most part keys a group is filed under
constexpr size_t kAllLink = kParts;   // link of the chain of all groups of one shape
constexpr uint64_t kTagMask = 7;      // low bits of a key: which chain link it uses
static_assert(kParts + 1 == kGroupChains && kParts <= kTagMask);

// A node of the list, allocated through the one allocation route.
template <class T>
T* make_node() {
  return new (alloc_or_exit(sizeof(T)).release()) T();
}

// Destroys and releases a node made by make_node.
template <class T>
void free_node(T* node) {
  node->~T();
  std::unique_ptr<unsigned char[]> block(reinterpret_cast<unsigned char*>(node));
}

// 64-bit FNV-1a over the pieces, then a final mix so that the low bits
// (replaced by the chain tag) carry no weight of their own.
struct KeyHash {
  uint64_t h = 0xcbf29ce484222325ULL;
  void add(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      h ^= static_cast<unsigned char>(p[i]);
      h *= 0x100000001b3ULL;
    }
  }
  void add(uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 0x100000001b3ULL;
    }
  }
  uint64_t done() const {
    uint64_t z = h + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
};

// Position of the first '.', or the length when there is none.
size_t first_dot(const std::string& s) {
  size_t d = s.find('.');
  return d == std::string::npos ? s.size() : d;
}

// The similarity rule with both archiver slots known.
bool similar_core(const std::string& a, int slot_a, const std::string& b, int slot_b) {
  if (a == b) return true;
  if (slot_a != slot_b || a.size() != b.size()) return false;
  const size_t len = a.size();
  int count = 0;
  bool prev_differed = false;
  for (size_t i = 0; i < len && a[i] != '.' && b[i] != '.'; ++i) {
    const bool differs = a[i] != b[i];
    if (differs) ++count;
    if (count >= 2) {
      const bool digit_pair = (is_digit(a[i]) && is_digit(b[i])) ||
                              (i > 0 && is_digit(a[i - 1]) && is_digit(b[i - 1]));
      if (!(differs && prev_differed && count == 2 && digit_pair)) return false;
    }
    if (count >= 1 && len <= 7) return false;
    if (count >= 2 && len <= 8) return false;
    prev_differed = differs;
  }
  return true;
}

// A key with its chain tag in the low bits.
uint64_t tagged(const KeyHash& k, uint64_t tag) { return (k.done() & ~kTagMask) | tag; }

KeyHash shape_hash(int slot, size_t len, size_t n) {
  KeyHash k;
  k.add(static_cast<uint64_t>(slot + 1));
  k.add(static_cast<uint64_t>(len));
  k.add(static_cast<uint64_t>(n));
  return k;
}

struct PartKeys {
  std::array<uint64_t, kParts> key{};
  size_t count = 0;
};

// The part keys of x taken over its first n characters.
PartKeys part_keys(const std::string& x, int slot, size_t n) {
  PartKeys out;
  const size_t len = x.size();
  if (len <= 7) {
    KeyHash k = shape_hash(slot, len, n);
    k.add(x.data(), n);
    out.key[out.count++] = tagged(k, 0);
    return out;
  }
  const size_t parts = n <= 2 ? 1 : std::min(kParts, n - 1);
  for (size_t j = 0; j < parts; ++j) {
    const size_t lo = j * n / parts, hi = (j + 1) * n / parts;
    KeyHash k = shape_hash(slot, len, n);
    k.add(static_cast<uint64_t>(j));
    k.add(x.data(), lo);
    k.add(x.data() + hi, n - hi);
    out.key[out.count++] = tagged(k, j);
  }
  return out;
}

uint64_t name_hash(const std::string& name) {
  KeyHash k;
  k.add(name.data(), name.size());
  return k.done();
}

uint64_t shape_key(int slot, size_t len) { return (static_cast<uint64_t>(len) << 8) | static_cast<uint64_t>(slot + 1); }

// Chain heads by 64-bit key: open addressing with linear probing, kept at
// most three quarters full; a key of 0 marks a free slot.
template <class T>
class HeadTable {
 public:
  // The head stored under key, or nullptr.
  T* find(uint64_t key) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = home(fix(key));; i = (i + 1) & mask()) {
      if (slots_[i].key == fix(key)) return slots_[i].head;
      if (slots_[i].key == 0) return nullptr;
    }
  }

  // The head stored under key, made (nullptr) when missing.
  T*& at(uint64_t key) {
    if ((used_ + 1) * 4 > slots_.size() * 3) grow();
    size_t i = home(fix(key));
    while (slots_[i].key != 0 && slots_[i].key != fix(key)) i = (i + 1) & mask();
    if (slots_[i].key == 0) {
      slots_[i] = {fix(key), nullptr};
      ++used_;
    }
    return slots_[i].head;
  }

  // Forgets key; the slots behind it move up so that no search stops early.
  void erase(uint64_t key) {
    size_t i = home(fix(key));
    while (slots_[i].key != fix(key)) i = (i + 1) & mask();
    for (size_t j = (i + 1) & mask(); slots_[j].key != 0; j = (j + 1) & mask()) {
      const size_t h = home(slots_[j].key);
      // slot j may fill the hole at i when its home does not lie in (i, j].
      if (((j - h) & mask()) >= ((j - i) & mask())) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = {0, nullptr};
    --used_;
  }

 private:
  struct Slot {
    uint64_t key;
    T* head;
  };
  static uint64_t fix(uint64_t key) { return key == 0 ? 1 : key; }
  size_t mask() const { return slots_.size() - 1; }
  size_t home(uint64_t key) const { return static_cast<size_t>(key >> 3) & mask(); }
  void grow() {
    std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2, Slot{0, nullptr});
    old.swap(slots_);
    used_ = 0;
    for (const Slot& s : old)
      if (s.key != 0) at(s.key) = s.head;
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// Puts g into a chain (through its link), keeping the chain newest first.
void chain_insert(FileGroup*& head, size_t link, FileGroup* g) {
  FileGroup* before = nullptr;  // the newer neighbour
  FileGroup* after = head;
  while (after != nullptr && after->seq > g->seq) {
    before = after;
    after = after->chain_next[link];
  }
  g->chain_prev[link] = before;
  g->chain_next[link] = after;
  if (after != nullptr) after->chain_prev[link] = g;
  if (before != nullptr) before->chain_next[link] = g;
  else head = g;
}

// Takes g out of the chain it stands in through link.
void chain_erase(FileGroup*& head, size_t link, FileGroup* g) {
  FileGroup* before = g->chain_prev[link];
  FileGroup* after = g->chain_next[link];
  if (after != nullptr) after->chain_prev[link] = before;
  if (before != nullptr) before->chain_next[link] = after;
  else head = after;
  g->chain_prev[link] = g->chain_next[link] = nullptr;
}

// The groups of one slot and length whose first members have their first
// '.' at the same position.
struct DotShape {
  size_t dot;
  FileGroup* all;  // every such group, newest first
};

}  // namespace

class GroupIndex {
 public:
  // The newest similar group for a name of the given slot, or nullptr.
  FileGroup* find_similar(const std::string& a, int slot) const {
    auto shape = shapes_.find(shape_key(slot, a.size()));
    if (shape == shapes_.end()) return nullptr;
    const size_t da = first_dot(a);
    FileGroup* best = nullptr;
    auto scan = [&](FileGroup* g, size_t link) {
      for (; g != nullptr; g = g->chain_next[link]) {
        if (best != nullptr && g->seq <= best->seq) return;
        if (similar_core(a, slot, g->first->name, g->slot)) {
          best = g;
          return;
        }
      }
    };
    for (const DotShape& ds : shape->second) {
      if (ds.dot <= da) {
        const PartKeys keys = part_keys(a, slot, ds.dot);
        for (size_t i = 0; i < keys.count; ++i) scan(chains_.find(keys.key[i]), keys.key[i] & kTagMask);
      } else {
        scan(ds.all, kAllLink);
      }
    }
    return best;
  }

  // Files g under the keys of its current first member.
  void add_group(FileGroup* g) {
    const PartKeys keys = keys_of(g);
    for (size_t i = 0; i < keys.count; ++i) chain_insert(chains_.at(keys.key[i]), i, g);
    chain_insert(dot_shape(g, first_dot(g->first->name)).all, kAllLink, g);
  }

  // Takes g out of the chains of its current first member.
  void drop_group(FileGroup* g) {
    const PartKeys keys = keys_of(g);
    for (size_t i = 0; i < keys.count; ++i) leave_chain(keys.key[i], i, g);
    leave_shape(g, first_dot(g->first->name));
  }

  // The keys g stands under now, to be handed to refile after its first
  // member has changed.
  static PartKeys keys_of(const FileGroup* g) {
    return part_keys(g->first->name, g->slot, first_dot(g->first->name));
  }

  // Moves g from the chains of its former first member (its keys were old,
  // its first '.' at old_dot) to those of the new one. Chains whose key stays
  // keep g where it stands, so a new first member that differs in one place
  // moves g in a few chains only.
  void refile(FileGroup* g, const PartKeys& old, size_t old_dot) {
    const PartKeys now = keys_of(g);
    for (size_t i = 0; i < kParts; ++i) {
      const bool had = i < old.count, has = i < now.count;
      if (had && has && old.key[i] == now.key[i]) continue;
      if (had) leave_chain(old.key[i], i, g);
      if (has) chain_insert(chains_.at(now.key[i]), i, g);
    }
    const size_t dot = first_dot(g->first->name);
    if (dot == old_dot) return;
    leave_shape(g, old_dot);
    chain_insert(dot_shape(g, dot).all, kAllLink, g);
  }

  // The entries whose name hashes like name (compare the names).
  FileEntry* names_like(const std::string& name) const { return names_.find(name_hash(name)); }

  void add_name(FileEntry* e) {
    FileEntry*& head = names_.at(name_hash(e->name));
    e->same_hash = head;
    head = e;
  }

  void drop_name(FileEntry* e) {
    const uint64_t key = name_hash(e->name);
    FileEntry*& head = names_.at(key);
    if (head == e) {
      head = e->same_hash;
      if (head == nullptr) names_.erase(key);
    } else {
      FileEntry* p = head;
      while (p->same_hash != e) p = p->same_hash;
      p->same_hash = e->same_hash;
    }
    e->same_hash = nullptr;
  }

  uint32_t next_seq() { return ++seq_; }

 private:
  // Takes g out of the part chain of key (link).
  void leave_chain(uint64_t key, size_t link, FileGroup* g) {
    FileGroup*& head = chains_.at(key);
    chain_erase(head, link, g);
    if (head == nullptr) chains_.erase(key);
  }

  // The record of g's slot and length for first-dot position dot, made when missing.
  DotShape& dot_shape(const FileGroup* g, size_t dot) {
    auto& dots = shapes_[shape_key(g->slot, g->first->name.size())];
    for (DotShape& ds : dots)
      if (ds.dot == dot) return ds;
    dots.push_back({dot, nullptr});
    return dots.back();
  }

  // Takes g out of the chain of all groups of its shape with first '.' at dot.
  void leave_shape(FileGroup* g, size_t dot) {
    auto shape = shapes_.find(shape_key(g->slot, g->first->name.size()));
    auto& dots = shape->second;
    for (size_t i = 0; i < dots.size(); ++i) {
      if (dots[i].dot != dot) continue;
      chain_erase(dots[i].all, kAllLink, g);
      if (dots[i].all == nullptr) {
        dots.erase(dots.begin() + static_cast<std::ptrdiff_t>(i));
        if (dots.empty()) shapes_.erase(shape);
      }
      return;
    }
  }

  HeadTable<FileGroup> chains_;  // part key -> newest group of its chain
  HeadTable<FileEntry> names_;   // name hash -> entries
  // (slot, length) -> the first-dot positions in use among first members.
  std::unordered_map<uint64_t, std::vector<DotShape>> shapes_;
  uint32_t seq_ = 0;
};

GroupList::GroupList() : index(std::make_unique<GroupIndex>()) {}

bool names_similar(const std::string& a, const std::string& b) {
  if (a == b) return true;
  return similar_core(a, archiver_index(a), b, archiver_index(b));
}

void group_insert(GroupList& list, const std::string& name) {
  GroupIndex& index = *list.index;
  const int slot = archiver_index(name);
  FileEntry* e = make_node<FileEntry>();
  e->name = name;
  FileGroup* g = index.find_similar(name, slot);
  if (g == nullptr) {
    g = make_node<FileGroup>();
    g->seq = index.next_seq();
    g->slot = slot;
    g->first = g->last = e;
    g->next = list.head;
    if (list.head != nullptr) list.head->prev = g;
    list.head = g;
    e->group = g;
    index.add_group(g);
  } else if (name < g->first->name) {
    const PartKeys old = GroupIndex::keys_of(g);
    const size_t old_dot = first_dot(g->first->name);
    e->next = g->first;
    g->first->prev = e;
    g->first = e;
    e->group = g;
    index.refile(g, old, old_dot);
  } else {
    // After the last member that sorts before or equal to the name.
    FileEntry* at = g->last;
    while (at->name > name) at = at->prev;
    e->prev = at;
    e->next = at->next;
    if (at->next != nullptr) at->next->prev = e;
    else g->last = e;
    at->next = e;
    e->group = g;
  }
  index.add_name(e);
}

bool group_contains(const GroupList& list, const std::string& name) {
  if (list.head == nullptr) return false;
  bool slot_known = false;
  int slot = -1;
  for (FileEntry* e = list.index->names_like(name); e != nullptr; e = e->same_hash) {
    if (e->name != name) continue;
    if (!slot_known) {
      slot = archiver_index(name);
      slot_known = true;
    }
    if (similar_core(name, slot, e->group->first->name, e->group->slot)) return true;
  }
  return false;
}

namespace {

// Takes g out of the list and frees it with every member.
void free_group(GroupList& list, FileGroup* g) {
  list.index->drop_group(g);
  if (g->prev != nullptr) g->prev->next = g->next;
  else list.head = g->next;
  if (g->next != nullptr) g->next->prev = g->prev;
  for (FileEntry* e = g->first; e != nullptr;) {
    FileEntry* next = e->next;
    list.index->drop_name(e);
    free_node(e);
    e = next;
  }
  free_node(g);
}

}  // namespace

void group_remove(GroupList& list, const std::string& name, bool whole) {
  if (list.head == nullptr) {
    std::fputs("Critical error in remove son.\n", stdout);
    end_process(34);
  }
  // The first equal member along the walk from the head: newest group first,
  // then the first of the equal members standing side by side in it.
  FileEntry* target = nullptr;
  for (FileEntry* e = list.index->names_like(name); e != nullptr; e = e->same_hash)
    if (e->name == name && (target == nullptr || e->group->seq > target->group->seq)) target = e;
  if (target == nullptr) return;
  while (target->prev != nullptr && target->prev->name == name) target = target->prev;

  FileGroup* g = target->group;
  if (whole || (target->prev == nullptr && target->next == nullptr)) {
    free_group(list, g);
    return;
  }
  const bool was_first = target == g->first;
  const PartKeys old = GroupIndex::keys_of(g);
  const size_t old_dot = first_dot(g->first->name);
  if (target->prev != nullptr) target->prev->next = target->next;
  else g->first = target->next;
  if (target->next != nullptr) target->next->prev = target->prev;
  else g->last = target->prev;
  if (was_first) list.index->refile(g, old, old_dot);
  list.index->drop_name(target);
  free_node(target);
}

int count_entries(const GroupList& list) {
  int n = 0;
  for (const FileGroup* g = list.head; g != nullptr; g = g->next)
    for (const FileEntry* e = g->first; e != nullptr; e = e->next) ++n;
  return n;
}

int count_groups(const GroupList& list) {
  int n = 0;
  for (const FileGroup* g = list.head; g != nullptr; g = g->next)
    if (g->first != nullptr) ++n;
  return n;
}

namespace {

// Frees every node; the index is left as it stands (stale).
void free_nodes(GroupList& list) {
  for (FileGroup* g = list.head; g != nullptr;) {
    FileGroup* next = g->next;
    for (FileEntry* e = g->first; e != nullptr;) {
      FileEntry* following = e->next;
      free_node(e);
      e = following;
    }
    free_node(g);
    g = next;
  }
  list.head = nullptr;
}

}  // namespace

// The index goes with the list: there is nothing left to keep it for.
GroupList::~GroupList() { free_nodes(*this); }

void groups_free(GroupList& list) {
  free_nodes(list);
  list.index = std::make_unique<GroupIndex>();
}

}  // namespace qwil
