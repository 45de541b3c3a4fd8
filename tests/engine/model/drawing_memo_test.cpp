#include "engine/model/drawing_memo.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/hash.hpp"
#include "engine/model/config.hpp"
#include "engine/model/pipeline.hpp"
#include "engine/model/pipeline_fixtures.hpp"

namespace quiltmark::engine {
namespace {

bool sameShapes(std::span<const Shape> a, std::span<const Shape> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const Shape& x = a[i];
    const Shape& y = b[i];
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    if (x.Type != y.Type || !(x.Points == y.Points) || x.Invert != y.Invert ||
        bits(x.CircleX) != bits(y.CircleX) || bits(x.CircleY) != bits(y.CircleY) ||
        bits(x.CircleSize) != bits(y.CircleSize)) {
      return false;
    }
  }
  return true;
}

TEST(DrawingMemoTest, KeepsOneValuePerSlotAndFindsOnlyItsOwnKey) {
  DrawingMemo<std::string, 8> memo;
  EXPECT_EQ(memo.Find(1), nullptr);
  memo.Keep(1) = "one";
  ASSERT_NE(memo.Find(1), nullptr);
  EXPECT_EQ(*memo.Find(1), "one");
  // Keys that share a slot replace each other; neither is ever found for the other.
  uint64_t other = 3;
  while (&memo.Keep(other) != &memo.Keep(1)) other += 2;
  memo.Keep(other) = "other";
  EXPECT_EQ(memo.Find(1), nullptr);
  ASSERT_NE(memo.Find(other), nullptr);
  EXPECT_EQ(*memo.Find(other), "other");
}

// Every group that generateIcon makes, whether its shapes were drawn or taken from the
// thread's memo of drawings, holds exactly what renderShape draws for its digits; and groups
// with one drawing key hold one set of shapes. Sizes and paddings are interleaved, so that a
// key that left out something the drawing depends on would hand out another grid's shapes.
TEST(DrawingMemoTest, GroupsEqualTheirDrawingWhereverTheyCameFrom) {
  struct Kind {
    int64_t shapeDigit, rotationDigit;
    std::vector<CellPosition> cells;
    bool isOuter;
  };
  const std::vector<Kind> kinds = {
      {2, 3, {{1, 0}, {2, 0}, {2, 3}, {1, 3}, {0, 1}, {3, 1}, {3, 2}, {0, 2}}, true},
      {4, 5, {{0, 0}, {3, 0}, {3, 3}, {0, 3}}, true},
      {1, -1, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}, false},
  };
  std::vector<std::shared_ptr<const ColorConfig>> configs;
  for (double padding : {0.08, 0.0, 0.13}) {
    ColorConfig c = DefaultColorConfig();
    c.IconPadding = padding;
    configs.push_back(std::make_shared<const ColorConfig>(c));
  }
  std::map<uint64_t, std::vector<Shape>> byKey;
  for (int i = 0; i < 300; ++i) {
    const std::string hash = util::ComputeHash("memo-" + std::to_string(i % 100));
    const double size = std::vector<double>{200, 64, 201, 7}[i % 4];
    const auto& config = configs[i % 3];
    const IconPtr icon = mustGenerate(hash, size, config);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->Shapes.size(), 3u);
    const Grid grid = computeGrid(size, config->IconPadding);
    for (size_t k = 0; k < 3; ++k) {
      const ShapeGroup& group = icon->Shapes[k];
      std::vector<Shape> drawn;
      ASSERT_TRUE(renderShape(Context::Background(), hash, kinds[k].shapeDigit,
                              kinds[k].rotationDigit, kinds[k].cells, grid.X, grid.X, grid.Cell,
                              kinds[k].isOuter, drawn)
                      .has_value());
      EXPECT_TRUE(sameShapes(group.Shapes, drawn)) << "input " << i << " kind " << k;
      ASSERT_NE(group.DrawingKey, 0u);
      auto [it, fresh] = byKey.emplace(
          group.DrawingKey, std::vector<Shape>(group.Shapes.begin(), group.Shapes.end()));
      if (!fresh) {
        EXPECT_TRUE(sameShapes(it->second, group.Shapes)) << "input " << i;
      }
    }
  }
  // A few dozen drawings per grid and kind at most: the memo has something to find.
  EXPECT_LT(byKey.size(), 300u * 3 / 2);
}

// Grids too large for the key's fields get no key, and so never share one.
TEST(DrawingMemoTest, HugeGridsGetNoKey) {
  const IconPtr icon = mustGenerate(kHashA, 1e9);
  ASSERT_NE(icon, nullptr);
  for (const ShapeGroup& group : icon->Shapes) EXPECT_EQ(group.DrawingKey, 0u);
  const IconPtr usual = mustGenerate(kHashA, 4096);
  for (const ShapeGroup& group : usual->Shapes) EXPECT_NE(group.DrawingKey, 0u);
}

}  // namespace
}  // namespace quiltmark::engine
