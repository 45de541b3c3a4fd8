/*
 * Drives PNGRenderer's drawing calls and checks the list of shape commands they record, without
 * painting or encoding a picture. Each test uses a 10 pixel renderer, and recorded coordinates are
 * the input times 8, so the canvas is 80 samples wide. A shape's colour is settled when it is
 * added, from the group colour and background current at that moment, so the order of calls
 * matters. SetBackground and SetCornerRadius add commands to the same list, which shifts the
 * indices the tests read.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "renderer/png/png.hpp"

namespace quiltmark::renderer {
namespace {

using engine::RGBA;

// The checks are EXPECT, not ASSERT, so one wrong side still lets the other sides be reported. A
// failure names a line in this helper, not the calling test.
void expectBox(const BBox& b, int64_t minX, int64_t minY, int64_t maxX, int64_t maxY) {
  EXPECT_EQ(b.MinX, minX);
  EXPECT_EQ(b.MinY, minY);
  EXPECT_EQ(b.MaxX, maxX);
  EXPECT_EQ(b.MaxY, maxY);
}

TEST(PNGRecordingTest, PolygonsNeedThreePoints) {
  PNGRenderer r(10);
  r.BeginShape("#ff0000");
  r.AddPolygon({});
  r.AddPolygon(std::vector<Point>{{0, 0}, {1, 1}});
  EXPECT_TRUE(r.Shapes().empty());
}

TEST(PNGRecordingTest, UnitSquareIsScaledAndBoxedOneSampleWider) {
  PNGRenderer r(10);
  r.BeginShape("#102030");
  r.AddPolygon(std::vector<Point>{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  ASSERT_EQ(r.Shapes().size(), 1u);
  const ShapeCommand& c = r.Shapes()[0];
  EXPECT_EQ(c.Type, "polygon");
  // One unit is 8 samples, so the square runs from 0 to 8, and the box adds one sample on each
  // side: -1 to 9.
  EXPECT_EQ(c.Points, (std::vector<Point>{{0, 0}, {8, 0}, {8, 8}, {0, 8}}));
  EXPECT_EQ(c.Color, (RGBA{0x10, 0x20, 0x30, 255}));
  EXPECT_FALSE(c.Invert);
  expectBox(c.BBox, -1, -1, 9, 9);
}

TEST(PNGRecordingTest, PointOrderChoosesGroupOrBackgroundColour) {
  struct Case {
    const char* name;
    std::vector<Point> points;
    RGBA want;
  };
  const RGBA group{0x11, 0x22, 0x33, 255};
  const RGBA bg{0xaa, 0xbb, 0xcc, 255};
  // Y grows downwards. The shoelace sum is +2 for the first square, -2 for the same square
  // reversed and 0 for the collinear points; only the negative orders take the background colour.
  const std::vector<Case> cases = {
      {"clockwise on screen", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, group},
      {"counter-clockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, bg},
      {"collinear, zero area", {{0, 0}, {1, 1}, {2, 2}}, group},
      {"counter-clockwise triangle", {{0, 0}, {0, 2}, {2, 0}}, bg},
  };
  for (const Case& tc : cases) {
    PNGRenderer r(10);
    r.SetBackground("#aabbcc", 1);
    r.BeginShape("#112233");
    r.AddPolygon(tc.points);
    // The background is command 0, so the polygon is command 1.
    ASSERT_EQ(r.Shapes().size(), 2u) << tc.name;
    EXPECT_EQ(r.Shapes()[1].Color, tc.want) << tc.name;
  }
}

TEST(PNGRecordingTest, CircleIsCentredAndBoxed) {
  PNGRenderer r(10);
  r.BeginShape("#000000");
  r.AddCircle({1, 1}, 2, false);
  ASSERT_EQ(r.Shapes().size(), 1u);
  const ShapeCommand& c = r.Shapes()[0];
  EXPECT_EQ(c.Type, "circle");
  // The point given is the corner of the circle's bounding square, and the size is its diameter.
  // Corner 1 * 8 = 8 plus radius 2 * 8 / 2 = 8 puts the centre at 16, and the box is 16 - 9 = 7 to
  // 16 + 9 = 25.
  EXPECT_EQ(c.Center, (Point{16, 16}));
  EXPECT_EQ(c.Size, 8);
  EXPECT_TRUE(c.Points.empty());
  expectBox(c.BBox, 7, 7, 25, 25);

  // A negative size gives a box whose minimum and maximum are swapped into order.
  r.AddCircle({1, 1}, -2, false);
  // The radius is -8 and the centre 8 - 8 = 0, so the padded sides come out as 7 and -7 before
  // they are swapped. Ordering before padding would give -9 to 9.
  expectBox(r.Shapes()[1].BBox, -7, -7, 7, 7);
}

TEST(PNGRecordingTest, ShapeColourResolution) {
  struct Case {
    const char* color;
    bool begin;
    RGBA want;
  };
  const std::vector<Case> cases = {
      {"ffffff", true, {255, 255, 255, 255}},  {"#ffffff80", true, {255, 255, 255, 128}},
      {"#abc", true, {0xaa, 0xbb, 0xcc, 255}}, {"", false, {0, 0, 0, 255}},
      {"red", true, {0, 0, 0, 255}},
  };
  for (const Case& tc : cases) {
    PNGRenderer r(10);
    // The case without BeginShape checks the colour a fresh renderer starts with.
    if (tc.begin) r.BeginShape(tc.color);
    r.AddCircle({0, 0}, 1, false);
    // This triangle is clockwise on screen; the reverse order would take the background colour
    // instead of the one under test.
    r.AddPolygon(std::vector<Point>{{0, 0}, {1, 0}, {1, 1}});
    ASSERT_EQ(r.Shapes().size(), 2u);
    EXPECT_EQ(r.Shapes()[0].Color, tc.want) << tc.color;
    EXPECT_EQ(r.Shapes()[1].Color, tc.want) << tc.color;
  }
}

// Components are painted as given, the text of them is what the recorder holds, and a Clear
// leaves no colour behind: shapes after it are opaque black, as before any BeginShape.
TEST(PNGRecordingTest, ComponentColoursAndClear) {
  PNGRenderer r(10);
  r.BeginShapeColor(RGBA{1, 2, 3, 4});
  EXPECT_EQ(r.Base().GetCurrentColor(), "#01020304");
  r.AddCircle({0, 0}, 1, false);
  r.BeginShape("#102030");
  r.Clear();
  r.AddPolygon(std::vector<Point>{{0, 0}, {1, 0}, {1, 1}});
  ASSERT_EQ(r.Shapes().size(), 2u);
  EXPECT_EQ(r.Shapes()[0].Color, (RGBA{1, 2, 3, 4}));
  EXPECT_EQ(r.Shapes()[1].Color, (RGBA{0, 0, 0, 255}));
}

TEST(PNGRecordingTest, BackgroundColourResolution) {
  struct Case {
    const char* color;
    double opacity;
    RGBA want;
  };
  // Opacity scales the colour's own alpha and the fraction is dropped: 255 * 0.5 = 127.5 gives
  // 127, and 128 * 0.5 gives 64. Text that is no colour becomes black but still gets the opacity.
  const std::vector<Case> cases = {
      {"#ffffff", 0.5, {255, 255, 255, 127}},
      {"nonsense", 0.5, {0, 0, 0, 127}},
      {"ff0000", 1, {255, 0, 0, 255}},
      {"#ff000080", 0.5, {255, 0, 0, 64}},
  };
  for (const Case& tc : cases) {
    PNGRenderer r(10);
    r.SetBackground(tc.color, tc.opacity);
    EXPECT_EQ(r.BackgroundColor(), tc.want) << tc.color;
    ASSERT_EQ(r.Shapes().size(), 1u);
    EXPECT_EQ(r.Shapes()[0].Type, "background");
    EXPECT_EQ(r.Shapes()[0].Color, tc.want);
    // The base keeps the text and opacity as passed, even when the text does not parse.
    EXPECT_EQ(r.Base().GetBackground(), (std::pair<std::string, double>{tc.color, tc.opacity}));
  }
}

TEST(PNGRecordingTest, InvertedShapesKeepTheBackgroundOfTheirTime) {
  PNGRenderer r(10);
  r.BeginShape("#ffffff");
  r.AddCircle({0, 0}, 2, true);
  r.SetBackground("#00ff00", 1);
  r.AddCircle({0, 0}, 2, true);
  ASSERT_EQ(r.Shapes().size(), 3u);
  // No background was set when this circle was added, so it is transparent, and the later
  // SetBackground does not recolour it.
  EXPECT_EQ(r.Shapes()[0].Color, (RGBA{0, 0, 0, 0}));
  EXPECT_EQ(r.Shapes()[2].Color, (RGBA{0, 255, 0, 255}));
  // The inversion is already in the recorded colour, so the flag stays false.
  EXPECT_FALSE(r.Shapes()[2].Invert);
}

TEST(PNGRecordingTest, ClearKeepsShapesAndBackground) {
  PNGRenderer r(10);
  r.SetBackground("#123456", 1);
  r.BeginShape("#ffffff");
  r.AddPolygon(std::vector<Point>{{0, 0}, {1, 0}, {1, 1}});
  r.Clear();
  EXPECT_EQ(r.Shapes().size(), 2u);
  EXPECT_EQ(r.BackgroundColor(), (RGBA{0x12, 0x34, 0x56, 255}));
  // Clear empties the base's background text, while the renderer's resolved colour survives.
  EXPECT_EQ(r.Base().GetBackground().first, "");
}

// The clip is one command, whatever is recorded around it, with its corner radius in samples;
// a radius that draws no clip takes it out again.
TEST(PNGRecordingTest, TheClipIsOneCommandInSupersampledPixels) {
  PNGRenderer r(10);
  r.SetCornerRadius(0.25);
  r.SetBackground("#123456", 1);
  ASSERT_EQ(r.Shapes().size(), 2u);
  EXPECT_EQ(r.Shapes()[0].Type, "clip");
  // A quarter of the 80 samples is 20. Below, 0.75 would give 60 but is held to half the width,
  // 40.
  EXPECT_EQ(r.Shapes()[0].Size, 20);
  EXPECT_EQ(r.Shapes()[0].Color, (RGBA{0, 0, 0, 0}));
  r.SetCornerRadius(0.75);  // more than a circle draws a circle
  // The second radius replaces the clip command; it does not add another.
  ASSERT_EQ(r.Shapes().size(), 2u);
  EXPECT_EQ(r.Shapes()[0].Size, 40);
  r.SetCornerRadius(std::numeric_limits<double>::quiet_NaN());
  ASSERT_EQ(r.Shapes().size(), 1u);
  EXPECT_EQ(r.Shapes()[0].Type, "background");
}

TEST(PNGRecordingTest, LongPolygonsKeepEveryPointInOrder) {
  // More points than a pooled scratch list holds.
  std::vector<Point> pts;
  std::vector<Point> want;
  for (int i = 0; i < 40; ++i) {
    // Quarters and halves are exact in binary, so the scaled points can be compared for equality.
    pts.push_back({i * 0.25, (i % 7) * 0.5});
    want.push_back({i * 2.0, (i % 7) * 4.0});
  }
  PNGRenderer r(10);
  r.AddPolygon(pts);
  // A short polygon after the long one shows that no earlier points carry over.
  r.AddPolygon(std::vector<Point>{{0, 0}, {1, 0}, {1, 1}});
  ASSERT_EQ(r.Shapes().size(), 2u);
  EXPECT_EQ(r.Shapes()[0].Points, want);
  // The largest x is 39 * 2 = 78 and the largest y 6 * 4 = 24, each plus one sample.
  expectBox(r.Shapes()[0].BBox, -1, -1, 79, 25);
  EXPECT_EQ(r.Shapes()[1].Points, (std::vector<Point>{{0, 0}, {8, 0}, {8, 8}}));
}

TEST(PNGRecordingTest, ContractOperationsRecordNoShape) {
  PNGRenderer r(10);
  r.BeginShape("#ffffff");
  r.AddRectangle(0, 0, 2, 2);
  r.AddTriangle({0, 0}, {1, 0}, {1, 1});
  r.MoveTo(1, 1);
  r.LineTo(2, 2);
  r.CurveTo(1, 1, 2, 2, 3, 3);
  r.ClosePath();
  r.Fill("#000");
  r.Stroke("#000", 1);
  EXPECT_TRUE(r.Shapes().empty());
  // The path calls do reach the base, which holds a path although no shape was recorded.
  EXPECT_FALSE(r.Base().GetCurrentPath().empty());
  EXPECT_EQ(r.GetSize(), 10);
}

}  // namespace
}  // namespace quiltmark::renderer
