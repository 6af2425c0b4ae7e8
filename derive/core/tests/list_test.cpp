// The tree's byte-backed lists: elements survive growth, copies are
// independent, and a moved-from list is empty and usable.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "syntax/list.h"

namespace morvane::syntax {
namespace {

struct Rec {
  uint32_t a = 7;
  uint64_t b = 0;
};

TEST(List, KeepsElementsThroughGrowthCopyMoveAndTruncation) {
  List<Rec> list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.emplace_back().a, 7u);  // default member initializers apply
  for (uint32_t i = 1; i < 1000; ++i) {
    list.push_back(list.back());  // an element of the list itself, across regrowth
    list.back().b = i;
  }
  ASSERT_EQ(list.size(), 1000u);
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(list[i].b, i);

  List<Rec> copy = list;
  copy[0].b = 99;
  EXPECT_EQ(list[0].b, 0u);
  copy = list;
  EXPECT_EQ(copy[0].b, 0u);

  List<Rec> tail;
  tail.push_back(Rec{1, 1});
  tail.append_from(list, 998);
  ASSERT_EQ(tail.size(), 3u);
  EXPECT_EQ(tail[1].b, 998u);
  EXPECT_EQ(tail[2].b, 999u);

  list.truncate(2000);  // past the end: nothing happens
  EXPECT_EQ(list.size(), 1000u);
  list.truncate(3);
  EXPECT_EQ(list.size(), 3u);

  List<Rec> moved = std::move(list);
  EXPECT_EQ(moved.size(), 3u);
  EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move): moved-from lists are empty
  list.push_back(Rec{});
  moved = std::move(list);
  EXPECT_EQ(moved.size(), 1u);
}

}  // namespace
}  // namespace morvane::syntax
