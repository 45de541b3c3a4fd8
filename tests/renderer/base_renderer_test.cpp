/*
 * Draws on a BaseRenderer and reads back what it recorded: the command list of the current path,
 * the colour, the background and the size. Path tests turn the list into one line of text through
 * Describe and compare it with a literal, so a wrong command, point or order shows in a single
 * failure. State tests call the setters in sequence and check which values each call resets and
 * which it leaves alone.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "renderer/renderer.hpp"

namespace quiltmark::renderer {
namespace {

// The recorded path as compact text, e.g. "M1,2 L4,2 Z", so whole paths compare at once.
std::string Describe(const std::vector<PathCommand>& path) {
  std::string out;
  for (const auto& cmd : path) {
    if (!out.empty()) out += ' ';
    switch (cmd.Type) {
      case MoveToCommand:
        out += 'M';
        break;
      case LineToCommand:
        out += 'L';
        break;
      case CurveToCommand:
        out += 'C';
        break;
      case ClosePathCommand:
        out += 'Z';
        break;
    }
    for (size_t i = 0; i < cmd.Points.size(); ++i) {
      char buf[64];
      // Ten significant digits hide rounding noise in the last bits of a double: 1 - 0.5522847498
      // prints as 0.4477152502, and 1.5522847498 as 1.55228475 because %g drops trailing zeros.
      std::snprintf(buf, sizeof buf, "%s%.10g,%.10g", i ? " " : "", cmd.Points[i].X,
                    cmd.Points[i].Y);
      out += buf;
    }
  }
  return out;
}

TEST(BaseRendererPathTest, RecordsPolygonsRectanglesAndTriangles) {
  struct Case {
    const char* name;
    void (*draw)(BaseRenderer&);
    const char* want;
  };
  const Case cases[] = {
      {"empty polygon", [](BaseRenderer& r) { r.AddPolygon({}); }, ""},
      {"one point",
       [](BaseRenderer& r) {
         // A single point still gives a move and a close with no line between, whereas the empty
         // polygon above records nothing, not even a close.
         r.AddPolygon(std::vector<Point>{{3, 4}});
       },
       "M3,4 Z"},
      {"polygon",
       [](BaseRenderer& r) {
         r.AddPolygon(std::vector<Point>{{0, 0}, {10, 0}, {5, 7.25}, {-1, 2}});
       },
       "M0,0 L10,0 L5,7.25 L-1,2 Z"},
      {"rectangle", [](BaseRenderer& r) { r.AddRectangle(1, 2, 3, 4); }, "M1,2 L4,2 L4,6 L1,6 Z"},
      {"triangle",
       [](BaseRenderer& r) {
         r.AddTriangle({1, 1}, {2, 3}, {0, 5});
       },
       "M1,1 L2,3 L0,5 Z"},
      {"raw commands",
       [](BaseRenderer& r) {
         r.MoveTo(1, 2);
         r.LineTo(3, 4);
         r.CurveTo(5, 6, 7, 8, 9, 10);
         r.ClosePath();
       },
       "M1,2 L3,4 C5,6 7,8 9,10 Z"},
  };
  for (const auto& c : cases) {
    BaseRenderer r(32);
    c.draw(r);
    EXPECT_EQ(Describe(r.GetCurrentPath()), c.want) << c.name;
  }
}

TEST(BaseRendererPathTest, CircleIsFourClockwiseQuarterArcsWhateverInvertSays) {
  for (bool invert : {false, true}) {
    BaseRenderer r(8);
    // The point is the top left corner of the bounding box and 2 the diameter, so the centre is
    // (1,1) and the radius 1. The path starts at the rightmost point (2,1) and goes to (1,2)
    // first, which is clockwise with y pointing down.
    r.AddCircle({0, 0}, 2, invert);
    EXPECT_EQ(Describe(r.GetCurrentPath()),
              "M2,1 "
              "C2,1.55228475 1.55228475,2 1,2 "
              "C0.4477152502,2 0,1.55228475 0,1 "
              "C0,0.4477152502 0.4477152502,0 1,0 "
              "C1.55228475,0 2,0.4477152502 2,1 "
              "Z")
        << "invert=" << invert;
  }
  // Off the origin, with an odd size: centre (5.5, 3.25), radius 1.25.
  BaseRenderer r(8);
  r.AddCircle({4.25, 2}, 2.5, false);
  const auto& path = r.GetCurrentPath();
  // One move, four curves and a close; this must stop the test on failure, since the lines below
  // index into the path. Points[2] of a curve is its end, after two control points.
  ASSERT_EQ(path.size(), 6u);
  EXPECT_EQ(path[0].Points[0], (Point{6.75, 3.25}));
  EXPECT_EQ(path[1].Points[2], (Point{5.5, 4.5}));
  EXPECT_EQ(path[2].Points[2], (Point{4.25, 3.25}));
  EXPECT_EQ(path[3].Points[2], (Point{5.5, 2}));
  EXPECT_EQ(path[4].Points[2], (Point{6.75, 3.25}));
}

TEST(BaseRendererStateTest, BeginShapeRestartsThePathAndTakesAnyColour) {
  BaseRenderer r(16);
  EXPECT_EQ(r.GetCurrentColor(), "");
  // Drawn before any BeginShape, so there is a path to discard when the first shape begins.
  r.AddRectangle(0, 0, 1, 1);
  r.BeginShape("not a colour");
  EXPECT_EQ(r.GetCurrentColor(), "not a colour");
  EXPECT_TRUE(r.GetCurrentPath().empty());
  r.AddTriangle({0, 0}, {1, 0}, {1, 1});
  r.BeginShape("#abc");
  EXPECT_EQ(r.GetCurrentColor(), "#abc");
  EXPECT_TRUE(r.GetCurrentPath().empty());
}

TEST(BaseRendererStateTest, ClearResetsColourBackgroundAndPathButNotSize) {
  BaseRenderer r(48);
  EXPECT_EQ(r.GetBackground(), (std::pair<std::string, double>{"", 0}));
  r.SetBackground("white", 1.5);  // stored unchecked and unclamped
  EXPECT_EQ(r.GetBackground(), (std::pair<std::string, double>{"white", 1.5}));
  r.SetBackground("#fff", 0.5);
  r.BeginShape("#000");
  r.AddRectangle(1, 1, 2, 2);
  r.Clear();
  EXPECT_EQ(r.GetBackground(), (std::pair<std::string, double>{"", 0}));
  EXPECT_EQ(r.GetCurrentColor(), "");
  EXPECT_TRUE(r.GetCurrentPath().empty());
  EXPECT_EQ(r.GetSize(), 48);
}

TEST(BaseRendererStateTest, OutputOnlyOperationsChangeNothing) {
  BaseRenderer r(16);
  r.BeginShape("#123");
  r.AddRectangle(0, 0, 2, 2);
  // The colours differ from the shape's #123, so a call that overwrote the current colour would
  // show below.
  r.Fill("#fff");
  r.Stroke("#fff", 3);
  r.EndShape();
  EXPECT_EQ(r.GetCurrentColor(), "#123");
  EXPECT_EQ(Describe(r.GetCurrentPath()), "M0,0 L2,0 L2,2 L0,2 Z");
  EXPECT_EQ(r.GetSize(), 16);
}

}  // namespace
}  // namespace quiltmark::renderer
