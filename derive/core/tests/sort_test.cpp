// The core's one sort: order and stability on both of its paths (short
// lists sorted in place, longer ones merged through a buffer); its binary
// search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "syntax/sort.h"

namespace morvane::syntax {
namespace {

using Item = std::pair<uint32_t, uint32_t>;  // key, position written

bool by_key(const void* a, const void* b, const void*) {
  return static_cast<const Item*>(a)->first < static_cast<const Item*>(b)->first;
}

// The core sorts its own lists; these tests hand it standard vectors.
template <class T>
void stable_sort(std::vector<T>& v, LessFn less, const void* cx = nullptr) {
  stable_sort_bytes(v.data(), v.size(), sizeof(T), less, cx);
}

TEST(StableSort, OrdersByKeyKeepingEqualKeysInOrder) {
  for (uint32_t n : {0u, 1u, 2u, 7u, 16u, 17u, 100u, 1000u}) {
    std::vector<Item> items;
    uint32_t x = 12345;
    for (uint32_t i = 0; i < n; ++i) {
      x = x * 1103515245u + 12345u;
      items.emplace_back((x >> 16) % 10, i);  // few keys: many equal ones
    }
    std::vector<Item> expected = items;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Item& a, const Item& b) { return a.first < b.first; });
    stable_sort(items, by_key);
    EXPECT_EQ(items, expected) << "n = " << n;
  }
}

TEST(StableSort, PassesTheCallersContext) {
  const std::vector<int> weight = {30, 10, 20, 10};
  std::vector<uint32_t> order = {0, 1, 2, 3};
  stable_sort(
      order,
      [](const void* a, const void* b, const void* cx) {
        const auto& w = *static_cast<const std::vector<int>*>(cx);
        return w[*static_cast<const uint32_t*>(a)] < w[*static_cast<const uint32_t*>(b)];
      },
      &weight);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 3, 2, 0}));
}

TEST(LowerBound, FindsTheFirstElementNotBeforeTheKeyAsTheStandardOneDoes) {
  const std::vector<int> sorted = {1, 3, 3, 3, 7, 9};
  struct Search {
    const std::vector<int>* list;
    int key;
  };
  for (int key : {0, 1, 2, 3, 4, 7, 9, 10}) {
    Search search{&sorted, key};
    size_t got = lower_bound(
        sorted.size(),
        [](size_t i, const void* cx) {
          const auto* s = static_cast<const Search*>(cx);
          return (*s->list)[i] < s->key;
        },
        &search);
    auto want = std::lower_bound(sorted.begin(), sorted.end(), key) - sorted.begin();
    EXPECT_EQ(got, static_cast<size_t>(want)) << "key = " << key;
  }
  EXPECT_EQ(lower_bound(
                0, [](size_t, const void*) { return true; }, nullptr),
            0u);
}

}  // namespace
}  // namespace morvane::syntax
