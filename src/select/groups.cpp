// File groups. The list itself is the plain linked structure the archive run
// walks; beside it a private index (group_index.h) finds, for a name, the
// newest group whose first member is similar without walking every group, and
// finds members by exact name, so that collecting or looking up n names costs
// about n steps.
#include "select/groups.h"

#include <cstdio>
#include <new>

#include "base/alloc.h"
#include "platform/process.h"
#include "select/archivers.h"
#include "select/group_index.h"

namespace qwil {

namespace {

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

}  // namespace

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
