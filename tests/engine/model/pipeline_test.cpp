/*
 * Drives icon generation both stage by stage and end to end: colour choice, grid arithmetic, shape
 * rendering, error wrapping, cancellation and collector reuse. The stage tests call selectColors,
 * computeGrid and renderShape directly with small inputs, while the others go through generateIcon
 * with the shared default colours. A model holds its groups in drawing order, sides, corners, then
 * centre, and the cancellation test counts on that order. Error messages are compared as whole
 * strings, so a change of wording in any wrapped layer shows up here.
 */
#include "engine/model/pipeline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/config.hpp"
#include "engine/model/expected_shapes.hpp"
#include "engine/model/pipeline_fixtures.hpp"
#include "quiltmark/context.hpp"

namespace quiltmark::engine {
namespace {

// An index turns into 1 when one chosen before it belongs to the same pair, 0 with 4 or 2 with 3,
// equal values included. For "432", 4 and 3 are kept and 2 meets the 3, giving 4, 3, 1. For "440",
// the second 4 and the 0 both meet the first 4, giving 4, 1, 1.
TEST(PipelineTest, SelectColors) {
  struct Case {
    std::string digits;  // positions 8, 9, 10
    std::vector<int> want;
  };
  const std::vector<Case> cases = {
      {"042", {0, 1, 2}},
      {"323", {3, 1, 1}},
      {"004", {0, 1, 1}},
      {"111", {1, 1, 1}},
      {"432", {4, 3, 1}},
      {"203", {2, 0, 1}},
      {"440", {4, 1, 1}},
      {"234", {2, 1, 4}},
      // Digits above 4 wrap modulo 5: f -> 0, 9 -> 4, 7 -> 2, a -> 0, b -> 1, c -> 2.
      {"f97", {0, 1, 2}},
      {"abc", {0, 1, 2}},
      {"58D", {0, 3, 1}},
  };
  const std::vector<Color> theme = GenerateColorTheme(0, DefaultColorConfig());
  for (const auto& c : cases) {
    // Eight leading digits put c.digits at positions 8 to 10; the zeros after them are filler.
    const std::string hash = "00000000" + c.digits + "000000000";
    auto got = selectColors(hash, theme);
    ASSERT_TRUE(got.has_value()) << c.digits << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.digits;
  }
  // The remainder is taken by the number of colours offered.
  auto three = selectColors(
      "00000000"
      "456",
      {theme[0], theme[1], theme[2]});
  ASSERT_TRUE(three.has_value());
  // 4 % 3 = 1, 5 % 3 = 2 and 6 % 3 = 0, and no two of these form a clashing pair. The hash ends at
  // position 10, so nothing beyond it is needed.
  EXPECT_EQ(*three, (std::vector<int>{1, 2, 0}));
}

// An empty colour list gets its own error, since there is no number of colours to take a remainder
// by. Nine digits cover position 8 but not 9, so the second of the three reads fails, and Unwrap
// gives the hash error without the colour prefix.
TEST(PipelineTest, SelectColorsFailures) {
  const std::vector<Color> theme = GenerateColorTheme(0, DefaultColorConfig());
  auto empty = selectColors("0000000000000", {});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().Message(),
            "quiltmark: engine: color selection failed: no available colors");

  auto shortHash = selectColors("012345678", theme);
  ASSERT_FALSE(shortHash.has_value());
  EXPECT_EQ(shortHash.error().Message(),
            "quiltmark: engine: color selection failed: failed to parse color index at position 9: "
            "quiltmark: hash: parsing failed: position out of bounds: position 9 out of bounds for "
            "hash length 9");
  ASSERT_NE(shortHash.error().Unwrap(), nullptr);
  EXPECT_EQ(shortHash.error().Unwrap()->Message(),
            "quiltmark: hash: parsing failed: position out of bounds: position 9 out of bounds for "
            "hash length 9");
}

// Padding is size times fraction, rounded half up. What remains is cut into four whole cells per
// side, and half of the remainder, floored, is added to the padding to give X. For 64 and 0.08:
// 5.12 becomes 5, 64 - 10 = 54, the cell is 13, 54 - 52 = 2 is left over, so X = 5 + 1 = 6.
TEST(PipelineTest, Grid) {
  struct Case {
    double size, padding;
    Grid want;
  };
  // With a padding of 0.5 the two margins of 32 use up all 64, so icon size and cell are both 0.
  const std::vector<Case> cases = {
      {64, 0.08, {5, 54, 13, 6}},
      {100, 0.08, {8, 84, 21, 8}},
      {200, 0.08, {16, 168, 42, 16}},
      // 55 does not divide by 4: the remainder 3 goes 1 to the left/top, 2 to the right/bottom.
      {65, 0.08, {5, 55, 13, 6}},
      {67, 0.08, {5, 57, 14, 5}},
      {64, 0, {0, 64, 16, 0}},
      {64, 0.5, {32, 0, 0, 32}},
      {3, 0.08, {0, 3, 0, 1}},  // sizes below 4 leave no room for a cell
      {1, 0.08, {0, 1, 0, 0}},
      {6.25, 0.08, {1, 4.25, 1, 1}},  // padding rounds half up: 0.5 + 0.5
  };
  for (const auto& c : cases) {
    const Grid g = computeGrid(c.size, c.padding);
    EXPECT_EQ(g.Padding, c.want.Padding) << c.size << "/" << c.padding;
    EXPECT_EQ(g.IconSize, c.want.IconSize) << c.size << "/" << c.padding;
    EXPECT_EQ(g.Cell, c.want.Cell) << c.size << "/" << c.padding;
    EXPECT_EQ(g.X, c.want.X) << c.size << "/" << c.padding;
  }
}

// Below size 4 the cell is 0, yet each cell still yields its shape: eight sides, four corners,
// four centres. The centre circle is recorded with size 0 instead of being left out.
TEST(PipelineTest, TinySizesStillGiveThreeGroups) {
  for (double size : {1.0, 2.0, 3.0}) {
    const IconPtr icon = mustGenerate(kHashA, size);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->Shapes.size(), 3u) << size;
    EXPECT_EQ(icon->Shapes[0].Shapes.size(), 8u);
    EXPECT_EQ(icon->Shapes[1].Shapes.size(), 4u);
    EXPECT_EQ(icon->Shapes[2].Shapes.size(), 4u);
    EXPECT_EQ(icon->Shapes[2].Shapes[0].CircleSize, 0) << size;  // cell 0
  }
}

// Each polygon's points must sit at an address of their own, whether inline in the list or on the
// heap. Circles have no points and are skipped, which leaves out the side shapes of this hash.
TEST(PipelineTest, EveryShapeOwnsItsPoints) {
  const IconPtr icon = mustGenerate(kHashB, 64);
  ASSERT_NE(icon, nullptr);
  std::vector<const Point*> seen;
  for (const ShapeGroup& g : icon->Shapes) {
    for (const Shape& s : g.Shapes) {
      if (s.Points.empty()) continue;
      for (const Point* p : seen) EXPECT_NE(p, s.Points.data());
      seen.push_back(s.Points.data());
    }
  }
  EXPECT_EQ(seen.size(), 12u);  // 4 corner diamonds and 8 centre polygons
}

// Each hash has one bad digit, placed where a given stage reads it: position 1 for the centre
// shape, 2 for the side shape, 5 for the corner rotation, 9 for a colour, and the end for the hue,
// which is parsed from the last seven digits. The other digits are zeros, so no other stage fails
// first.
TEST(PipelineTest, DigitFailuresAreWrappedByKind) {
  const std::string tail = "0000000000000000000000000000000000000";  // 37 digits
  struct Case {
    std::string hash;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"0z0" + tail,
       "quiltmark: engine: icon generation failed: center shapes rendering failed: quiltmark: "
       "engine: shape rendering failed: failed to parse shape index at position 1: quiltmark: "
       "hash: parsing failed: invalid hex format: failed to parse hex 'z' at position 1: parsing "
       "\"z\": invalid syntax"},
      {"00z" + tail,
       "quiltmark: engine: icon generation failed: side shapes rendering failed: quiltmark: "
       "engine: "
       "shape rendering failed: failed to parse shape index at position 2: quiltmark: hash: "
       "parsing failed: invalid hex format: failed to parse hex 'z' at position 2: parsing \"z\": "
       "invalid syntax"},
      {"00000z" + tail.substr(3),
       "quiltmark: engine: icon generation failed: corner shapes rendering failed: quiltmark: "
       "engine: shape rendering failed: failed to parse rotation at position 5: quiltmark: hash: "
       "parsing failed: invalid hex format: failed to parse hex 'z' at position 5: parsing \"z\": "
       "invalid syntax"},
      // Colour failures are not wrapped again.
      {"000000000z0" + tail.substr(8),
       "quiltmark: engine: color selection failed: failed to parse color index at position 9: "
       "quiltmark: hash: parsing failed: invalid hex format: failed to parse hex 'z' at position "
       "9: parsing \"z\": invalid syntax"},
      {tail + "00z",
       "quiltmark: engine: icon generation failed: quiltmark: engine: hue extraction failed: "
       "failed to parse hue '000000z': parsing \"000000z\": invalid syntax"},
  };
  for (const auto& c : cases) {
    // Prefix and shortened tail must add up to 40, such as 6 + 34 for the rotation case, so that
    // the bad digit and not the length causes the failure.
    ASSERT_EQ(c.hash.size(), 40u);
    auto icon = generateIcon(Context::Background(), sharedDefaults(), c.hash, 64);
    ASSERT_FALSE(icon.has_value()) << c.hash;
    EXPECT_EQ(icon.error().Message(), c.message);
    EXPECT_NE(icon.error().Unwrap(), nullptr) << c.hash;
  }
}

// In a hash of four digits, positions 5 and 7 are out of range. The second call can read its shape
// index at position 1, so its failure comes from the rotation alone. Neither failure may leave a
// shape behind in dest.
TEST(PipelineTest, RenderShapeDigitFailures) {
  std::vector<Shape> dest;
  const CellPosition cells[] = {{0, 0}};
  auto noShape = renderShape(Context::Background(), "0123", 5, -1, cells, 0, 0, 10, true, dest);
  ASSERT_FALSE(noShape.has_value());
  EXPECT_EQ(noShape.error().Message(),
            "quiltmark: engine: shape rendering failed: failed to parse shape index at position 5: "
            "quiltmark: hash: parsing failed: position out of bounds: position 5 out of bounds for "
            "hash length 4");
  auto noRotation = renderShape(Context::Background(), "0123", 1, 7, cells, 0, 0, 10, true, dest);
  ASSERT_FALSE(noRotation.has_value());
  EXPECT_EQ(noRotation.error().Message(),
            "quiltmark: engine: shape rendering failed: failed to parse rotation at position 7: "
            "quiltmark: hash: parsing failed: position out of bounds: position 7 out of bounds for "
            "hash length 4");
  EXPECT_TRUE(dest.empty());
}

// The context is asked once before the work, once after the colours and once before each
// of the 8 side, 4 corner and 4 centre cells. Stopping on the n-th ask shows both the count
// and how each stop is reported.
TEST(PipelineTest, CancellationAtEveryAsk) {
  const std::string side =
      "quiltmark: engine: icon generation failed: side shapes rendering failed: ";
  const std::string corner =
      "quiltmark: engine: icon generation failed: corner shapes rendering failed: ";
  const std::string center =
      "quiltmark: engine: icon generation failed: center shapes rendering failed: ";
  // Asks 1 and 2 fall outside the drawing and get no prefix. 3 and 10 are the first and last side
  // cell, 11 and 14 the first and last corner, 15 and 18 the first and last centre cell.
  const std::vector<std::pair<int, std::string>> cases = {
      {1, ""},      {2, ""},      {3, side},    {10, side},   {11, corner},
      {12, corner}, {14, corner}, {15, center}, {18, center},
  };
  for (const auto& [stopAt, prefix] : cases) {
    auto asks = std::make_shared<std::atomic<int>>(0);
    // With >= the condition stays true from the n-th ask on, like a real cancellation; with == a
    // later ask would find the context running again.
    const Context ctx = Context::WithStopCondition(Context::Background(),
                                                   [asks, stopAt] { return ++*asks >= stopAt; });
    auto icon = generateIcon(ctx, sharedDefaults(), kHashA, 64);
    ASSERT_FALSE(icon.has_value()) << "ask " << stopAt;
    EXPECT_EQ(icon.error().Message(), prefix + "context canceled") << "ask " << stopAt;
    EXPECT_TRUE(icon.error().Is<ErrCanceled>());
    // A stop outside the drawing is returned bare and has no cause; one inside a cell is wrapped
    // and has.
    EXPECT_EQ(icon.error().Unwrap() == nullptr, prefix.empty()) << "ask " << stopAt;
  }
  auto asks = std::make_shared<std::atomic<int>>(0);
  // The condition holds only from ask 19 on, so generation completes, and the exact total is 2 + 8
  // + 4 + 4 = 18.
  const Context counting =
      Context::WithStopCondition(Context::Background(), [asks] { return ++*asks > 18; });
  EXPECT_TRUE(generateIcon(counting, sharedDefaults(), kHashA, 64).has_value());
  EXPECT_EQ(asks->load(), 18);
}

// The context decides which error comes back, cancellation or deadline. Both contexts are stopped
// before the first ask, so the message carries no prefix.
TEST(PipelineTest, AlreadyStoppedContextsReportTheirOwnError) {
  const Context canceled = Context::WithCancel();
  canceled.Cancel();
  auto a = generateIcon(canceled, sharedDefaults(), kHashA, 64);
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(a.error().Message(), "context canceled");
  EXPECT_EQ(a.error().Unwrap(), nullptr);

  // A deadline of now has already been reached when generateIcon asks.
  const Context expired = Context::WithDeadline(Context::Background(), Context::Clock::now());
  auto b = generateIcon(expired, sharedDefaults(), kHashA, 64);
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().Message(), "context deadline exceeded");
  EXPECT_TRUE(b.error().Is<ErrDeadlineExceeded>());
}

// AddPolygon takes over the caller's list, and AddCircle fills the circle fields and leaves the
// points empty. Reset drops the shapes but keeps the vector's capacity, so a reused collector need
// not grow again.
TEST(PipelineTest, CollectorRecordsAndKeepsStorage) {
  shapeCollector c;
  // Longer than a list keeps inline, so that the points live in a buffer of their own.
  PointList pts;
  // The <= gives one point more than fits inline. Inline points have no buffer to hand over, so
  // the address check below would fail for them.
  for (size_t i = 0; i <= PointList::kInlineCapacity; ++i) {
    pts.push_back({static_cast<double>(i), static_cast<double>(2 * i)});
  }
  // Copied first, because AddPolygon takes the points out of pts.
  const PointList want = pts;
  const Point* data = pts.data();
  c.AddPolygon(std::move(pts));
  c.AddCircle({7, 8}, 9, true);
  ASSERT_EQ(c.shapes.size(), 2u);
  EXPECT_EQ(c.shapes[0].Type, "polygon");
  EXPECT_EQ(c.shapes[0].Points, want);
  EXPECT_EQ(c.shapes[0].Points.data(), data);  // taken over, not copied
  EXPECT_FALSE(c.shapes[0].Invert);
  EXPECT_EQ(c.shapes[1].Type, "circle");
  EXPECT_TRUE(c.shapes[1].Points.empty());
  EXPECT_EQ(c.shapes[1].CircleX, 7);
  EXPECT_EQ(c.shapes[1].CircleY, 8);
  EXPECT_EQ(c.shapes[1].CircleSize, 9);
  EXPECT_TRUE(c.shapes[1].Invert);
  const size_t capacity = c.shapes.capacity();
  c.Reset();
  EXPECT_TRUE(c.shapes.empty());
  EXPECT_EQ(c.shapes.capacity(), capacity);
}

// The two collectors put back must be the next two handed out. Either order is accepted, so the
// test fixes the reuse but not which one comes first.
TEST(PipelineTest, PoolReusesCollectors) {
  CollectorPool& pool = shapeCollectorPool();
  auto a = pool.Get();
  auto b = pool.Get();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a.get(), b.get());
  EXPECT_GE(a->shapes.capacity(), 8u);
  const shapeCollector* pa = a.get();
  const shapeCollector* pb = b.get();
  pool.Put(std::move(a));
  pool.Put(std::move(b));
  auto c = pool.Get();
  auto d = pool.Get();
  EXPECT_TRUE((c.get() == pa && d.get() == pb) || (c.get() == pb && d.get() == pa));
  // Handed back because later users draw from the same pool.
  pool.Put(std::move(c));
  pool.Put(std::move(d));
}

}  // namespace
}  // namespace quiltmark::engine
