// The table of chain heads against a plain map, over keys that mostly share
// their home slot, so that probing and the moving up on erase are exercised.
#include "select/head_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

TEST(HeadTable, AgreesWithAMapThroughInsertsAndErases) {
  std::vector<int> values(64);
  for (unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    qwil::HeadTable<int> table;
    std::map<uint64_t, int*> ref;
    // Keys whose home is the same in every table of up to 4096 slots, and
    // a few that scatter.
    auto key = [&rng]() -> uint64_t {
      const uint64_t k = rng() % 96;
      return k < 80 ? ((k + 1) << 15) | (k & 7) : (static_cast<uint64_t>(rng()) << 3) | 2;
    };
    for (int op = 0; op < 3000; ++op) {
      const uint64_t k = key();
      const int what = static_cast<int>(rng() % 3);
      if (what == 0) {
        int* v = &values[rng() % values.size()];
        table.at(k) = v;
        ref[k] = v;
      } else if (what == 1 && ref.count(k) != 0) {
        table.erase(k);
        ref.erase(k);
      }
      ASSERT_EQ(table.find(k), ref.count(k) ? ref[k] : nullptr) << "seed " << seed << " op " << op;
    }
    for (const auto& [k, v] : ref) EXPECT_EQ(table.find(k), v) << k;
    for (uint64_t k = 1; k <= 96; ++k) {
      const uint64_t shared = (k << 15) | ((k - 1) & 7);
      if (ref.count(shared) == 0) {
        EXPECT_EQ(table.find(shared), nullptr) << shared;
      }
    }
  }
}

TEST(HeadTable, AtMakesAnEmptyHeadOnce) {
  qwil::HeadTable<int> table;
  EXPECT_EQ(table.find(42), nullptr);
  int a = 0;
  int*& head = table.at(42);
  EXPECT_EQ(head, nullptr);
  head = &a;
  EXPECT_EQ(table.at(42), &a);
  EXPECT_EQ(table.find(42), &a);
  table.erase(42);
  EXPECT_EQ(table.find(42), nullptr);
}

// Key 0 is what a free slot holds: a head under it must still be its own,
// apart from key 1 (which shares its home slot) and from free slots.
TEST(HeadTable, KeyZeroIsAKeyOfItsOwn) {
  qwil::HeadTable<int> table;
  int zero = 0, one = 1;
  EXPECT_EQ(table.find(0), nullptr);
  table.at(1) = &one;
  EXPECT_EQ(table.find(0), nullptr);
  EXPECT_EQ(table.at(0), nullptr);
  table.at(0) = &zero;
  EXPECT_EQ(table.find(0), &zero);
  EXPECT_EQ(table.find(1), &one);
  for (uint64_t k = 2; k < 100; ++k) table.at(k << 3) = &one;  // grows the table
  EXPECT_EQ(table.find(0), &zero);
  table.erase(1);
  EXPECT_EQ(table.find(0), &zero);
  EXPECT_EQ(table.find(1), nullptr);
  table.at(1) = &one;
  table.erase(0);
  EXPECT_EQ(table.find(0), nullptr);
  EXPECT_EQ(table.find(1), &one);
}

}  // namespace
