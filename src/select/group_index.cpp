// The group index of the list.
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
#include "select/group_index.h"

#include <algorithm>

#include "base/ascii.h"

namespace qwil {

namespace {

constexpr size_t kAllLink = kParts;   // link of the chain of all groups of one shape
constexpr uint64_t kTagMask = 7;      // low bits of a key: which chain link it uses
static_assert(kParts + 1 == kGroupChains && kParts <= kTagMask);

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

// A key with its chain tag in the low bits.
uint64_t tagged(const KeyHash& k, uint64_t tag) { return (k.done() & ~kTagMask) | tag; }

KeyHash shape_hash(int slot, size_t len, size_t n) {
  KeyHash k;
  k.add(static_cast<uint64_t>(slot + 1));
  k.add(static_cast<uint64_t>(len));
  k.add(static_cast<uint64_t>(n));
  return k;
}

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

}  // namespace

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

FileGroup* GroupIndex::find_similar(const std::string& a, int slot) const {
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

void GroupIndex::add_group(FileGroup* g) {
  const PartKeys keys = keys_of(g);
  for (size_t i = 0; i < keys.count; ++i) chain_insert(chains_.at(keys.key[i]), i, g);
  chain_insert(dot_shape(g, first_dot(g->first->name)).all, kAllLink, g);
}

void GroupIndex::drop_group(FileGroup* g) {
  const PartKeys keys = keys_of(g);
  for (size_t i = 0; i < keys.count; ++i) leave_chain(keys.key[i], i, g);
  leave_shape(g, first_dot(g->first->name));
}

PartKeys GroupIndex::keys_of(const FileGroup* g) {
  return part_keys(g->first->name, g->slot, first_dot(g->first->name));
}

void GroupIndex::refile(FileGroup* g, const PartKeys& old, size_t old_dot) {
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

FileEntry* GroupIndex::names_like(const std::string& name) const {
  return names_.find(name_hash(name));
}

void GroupIndex::add_name(FileEntry* e) {
  FileEntry*& head = names_.at(name_hash(e->name));
  e->same_hash = head;
  head = e;
}

void GroupIndex::drop_name(FileEntry* e) {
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

void GroupIndex::leave_chain(uint64_t key, size_t link, FileGroup* g) {
  FileGroup*& head = chains_.at(key);
  chain_erase(head, link, g);
  if (head == nullptr) chains_.erase(key);
}

GroupIndex::DotShape& GroupIndex::dot_shape(const FileGroup* g, size_t dot) {
  auto& dots = shapes_[shape_key(g->slot, g->first->name.size())];
  for (DotShape& ds : dots)
    if (ds.dot == dot) return ds;
  dots.push_back({dot, nullptr});
  return dots.back();
}

void GroupIndex::leave_shape(FileGroup* g, size_t dot) {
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

}  // namespace qwil
