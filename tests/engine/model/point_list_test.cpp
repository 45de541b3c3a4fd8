#include "engine/model/point_list.hpp"

#include <gtest/gtest.h>

#include <span>
#include <utility>
#include <vector>

namespace quiltmark::engine {
namespace {

constexpr size_t kInline = PointList::kInlineCapacity;

// n points that differ from each other, so that a lost or shifted point shows.
std::vector<Point> distinct(size_t n) {
  std::vector<Point> out;
  for (size_t i = 0; i < n; ++i) out.push_back({i + 0.5, -static_cast<double>(i)});
  return out;
}

// Lengths around the inline room, where the storage changes hands.
const std::vector<size_t> kLengths = {0, 1, kInline - 1, kInline, kInline + 1, 3 * kInline};

TEST(PointListTest, KeepsEveryPointAcrossTheInlineLimit) {
  for (size_t n : kLengths) {
    const std::vector<Point> want = distinct(n);
    PointList pushed;
    for (const Point& p : want) pushed.push_back(p);
    const PointList copied(want);
    const PointList* lists[] = {&pushed, &copied};
    for (const PointList* list : lists) {
      ASSERT_EQ(list->size(), n);
      EXPECT_EQ(list->empty(), n == 0);
      EXPECT_GE(list->capacity(), n);
      const std::span<const Point> view = *list;
      EXPECT_EQ(std::vector<Point>(view.begin(), view.end()), want) << n;
      EXPECT_EQ(view.data(), list->data());
    }
    EXPECT_EQ(pushed, copied);
  }
}

TEST(PointListTest, CopiesAreIndependentAndMovesEmptyTheSource) {
  for (size_t n : kLengths) {
    const PointList original(distinct(n));
    PointList copy = original;
    if (n > 0) {
      EXPECT_NE(copy.data(), original.data()) << n;
      copy[0] = {99, 99};
      EXPECT_NE(copy, original) << n;
      EXPECT_EQ(original[0], (Point{0.5, 0})) << n;
    }

    PointList source = original;
    const Point* heap = n > kInline ? source.data() : nullptr;
    PointList moved = std::move(source);
    EXPECT_EQ(moved, original) << n;
    EXPECT_TRUE(source.empty()) << n;  // NOLINT(bugprone-use-after-move): defined as empty
    if (heap) {
      EXPECT_EQ(moved.data(), heap) << n;  // a heap buffer changes owner, uncopied
    }

    // Assignments in both directions between inline and heap lists.
    for (size_t m : kLengths) {
      PointList target(distinct(m));
      target = original;
      EXPECT_EQ(target, original) << m << " <- " << n;
      PointList other(distinct(m));
      PointList from = original;
      other = std::move(from);
      EXPECT_EQ(other, original) << m << " <- moved " << n;
    }
  }
}

TEST(PointListTest, ResizeAndClear) {
  PointList list = {{1, 2}, {3, 4}};
  list.resize(kInline + 2);
  ASSERT_EQ(list.size(), kInline + 2);
  EXPECT_EQ(list[1], (Point{3, 4}));  // kept through the move to the heap
  for (size_t i = 2; i < list.size(); ++i) EXPECT_EQ(list[i], Point{}) << i;
  list.resize(1);
  EXPECT_EQ(list, (PointList{{1, 2}}));
  list.resize(3);  // places given up and taken again start at (0, 0) too
  EXPECT_EQ(list, (PointList{{1, 2}, {0, 0}, {0, 0}}));
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list, PointList{});
  EXPECT_NE((PointList{{1, 2}}), (PointList{{1, 2}, {1, 2}}));
}

}  // namespace
}  // namespace quiltmark::engine
