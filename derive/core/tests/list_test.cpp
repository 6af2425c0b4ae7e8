// The tree's byte-backed lists: elements survive growth, copies are
// independent, and a moved-from list is empty and usable.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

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

// A list's own elements, appended or inserted into it, arrive intact even
// when the list grows on the way (as a builder splicing its own output does).
TEST(List, TakesItsOwnElements) {
  List<uint32_t> list;
  for (uint32_t i = 0; i < 8; ++i) list.push_back(i);
  for (int round = 0; round < 4; ++round) list.append(list.begin(), list.end());
  ASSERT_EQ(list.size(), 128u);
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i], i % 8) << i;

  List<uint32_t> small;
  std::vector<uint32_t> model;
  for (uint32_t i = 0; i < 8; ++i) {
    small.push_back(i);
    model.push_back(i);
  }
  for (int round = 0; round < 3; ++round) {
    small.insert(1, small.begin() + 2, small.begin() + 8);
    std::vector<uint32_t> piece(model.begin() + 2, model.begin() + 8);
    model.insert(model.begin() + 1, piece.begin(), piece.end());
  }
  ASSERT_EQ(small.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i) EXPECT_EQ(small[i], model[i]) << i;
}

}  // namespace
}  // namespace morvane::syntax
