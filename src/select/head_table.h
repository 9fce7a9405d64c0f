// Chain heads by 64-bit key, for the group index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qwil {

// Chain heads by 64-bit key: open addressing with linear probing, kept at
// most three quarters full; a key of 0 marks a free slot, so the head of key
// 0 itself is kept apart from the slots.
template <class T>
class HeadTable {
 public:
  // The head stored under key, or nullptr.
  T* find(uint64_t key) const {
    if (key == 0) return has_zero_ ? zero_head_ : nullptr;
    if (slots_.empty()) return nullptr;
    for (size_t i = home(key);; i = (i + 1) & mask()) {
      if (slots_[i].key == key) return slots_[i].head;
      if (slots_[i].key == 0) return nullptr;
    }
  }

  // The head stored under key, made (nullptr) when missing.
  T*& at(uint64_t key) {
    if (key == 0) {
      if (!has_zero_) zero_head_ = nullptr;
      has_zero_ = true;
      return zero_head_;
    }
    if ((used_ + 1) * 4 > slots_.size() * 3) grow();
    size_t i = home(key);
    while (slots_[i].key != 0 && slots_[i].key != key) i = (i + 1) & mask();
    if (slots_[i].key == 0) {
      slots_[i] = {key, nullptr};
      ++used_;
    }
    return slots_[i].head;
  }

  // Forgets key; the slots behind it move up so that no search stops early.
  void erase(uint64_t key) {
    if (key == 0) {
      has_zero_ = false;
      return;
    }
    size_t i = home(key);
    while (slots_[i].key != key) i = (i + 1) & mask();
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
  bool has_zero_ = false;  // key 0 is present, with zero_head_ as its head
  T* zero_head_ = nullptr;
};

}  // namespace qwil
