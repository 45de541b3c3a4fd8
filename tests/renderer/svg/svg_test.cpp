#include "renderer/svg/svg.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quiltmark::renderer {
namespace {

const std::string kHead64 =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">)";
const std::string kTail = "</svg>";

std::string Value(double v) {
  std::string out;
  svgAppendValue(out, v);
  return out;
}

// The rounding rule written the slow, obvious way: format the rounded double itself.
std::string ReferenceValue(double v) {
  const double rounded = std::floor(v * 10 + 0.5) / 10;
  if (rounded == 0) return "0";
  char buf[400];
  const int decimals = rounded == std::trunc(rounded) ? 0 : 1;
  const auto res =
      std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, decimals);
  return std::string(buf, res.ptr);
}

TEST(SvgNumberFormatTest, RoundsToTenthsWithHalvesUpward) {
  const struct {
    double in;
    const char* want;
  } cases[] = {
      {12, "12"},
      {100, "100"},
      {1.04, "1"},
      {7.5, "7.5"},
      {2.25, "2.3"},
      {-2.25, "-2.2"},
      {0.04, "0"},
      {-0.04, "0"},
      {-0.0, "0"},
      {-0.05, "0"},  // -0.5 + 0.5 is +0: no "-0"
      {-0.06, "-0.1"},
      {-0.5, "-0.5"},
      {-7, "-7"},
      {0.95001, "1"},
      {4096, "4096"},
      {123456789.25, "123456789.3"},
      {99999999999999.9, "99999999999999.9"},
      {1e15, "1000000000000000"},
      {-1e20, "-100000000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(Value(c.in), c.want) << c.in;

  // Larger than any 32-byte scratch: still written in full, without an exponent.
  const std::string huge = Value(1e300);
  EXPECT_EQ(huge.size(), 301u);
  EXPECT_EQ(huge.substr(0, 4), "1000");
  EXPECT_EQ(huge.find_first_not_of("0123456789"), std::string::npos);
}

TEST(SvgNumberFormatTest, FastPathMatchesFormattingTheRoundedValue) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> small(-300, 300);
  std::uniform_real_distribution<double> wide(-1e14, 1e14);
  for (int i = 0; i < 20000; ++i) {
    const double v = i % 4 == 0 ? wide(rng) : small(rng);
    ASSERT_EQ(Value(v), ReferenceValue(v)) << v;
  }
  // Exact hundredths hit the ties that decide between two tenths.
  for (int i = -5000; i <= 5000; ++i) {
    const double v = i / 100.0;
    ASSERT_EQ(Value(v), ReferenceValue(v)) << v;
  }
}

TEST(SvgNumberFormatTest, AppendsWithoutTouchingWhatIsThere) {
  std::string out = "M";
  svgAppendValue(out, 5);
  out += ' ';
  svgAppendValue(out, 7.25);
  EXPECT_EQ(out, "M5 7.3");
}

TEST(SvgPathTest, WritesPolygonsAndCirclesInCallOrder) {
  const struct {
    const char* name;
    void (*draw)(SVGPath&);
    const char* want;
  } cases[] = {
      {"triangle",
       [](SVGPath& p) {
         p.AddPolygon(std::vector<Point>{{0, 0}, {10, 0}, {5, 7.25}});
       },
       "M0 0L10 0L5 7.3Z"},
      {"empty polygon", [](SVGPath& p) { p.AddPolygon({}); }, ""},
      {"single point",
       [](SVGPath& p) {
         p.AddPolygon(std::vector<Point>{{1, 2}});
       },
       "M1 2Z"},
      {"circle",
       [](SVGPath& p) {
         p.AddCircle({4, 4}, 8, false);
       },
       "M4 8a4,4 0 1,1 8,0a4,4 0 1,1 -8,0"},
      {"inverted circle",
       [](SVGPath& p) {
         p.AddCircle({4, 4}, 8, true);
       },
       "M4 8a4,4 0 1,0 8,0a4,4 0 1,0 -8,0"},
      {"radius and size rounded separately",
       [](SVGPath& p) {
         p.AddCircle({10.5, 3.25}, 5.5, false);
       },
       "M10.5 6a2.8,2.8 0 1,1 5.5,0a2.8,2.8 0 1,1 -5.5,0"},
      // (1.05 + 2) - 2 is just below 1.05, so the start is 1, where 1.05 alone would give 1.1.
      {"start x from the centre",
       [](SVGPath& p) {
         p.AddCircle({1.05, 0}, 4, false);
       },
       "M1 2a2,2 0 1,1 4,0a2,2 0 1,1 -4,0"},
      {"shapes back to back",
       [](SVGPath& p) {
         p.AddPolygon(std::vector<Point>{{0, 0}, {4, 0}, {4, 4}});
         p.AddCircle({0, 0}, 2, true);
         p.AddPolygon(std::vector<Point>{{6, 6}, {8, 6}, {8, 8}});
       },
       "M0 0L4 0L4 4ZM0 1a1,1 0 1,0 2,0a1,1 0 1,0 -2,0M6 6L8 6L8 8Z"},
  };
  for (const auto& c : cases) {
    SVGPath path;
    c.draw(path);
    EXPECT_EQ(path.DataString(), c.want) << c.name;
  }
}

// Long polygons and numbers too wide for the scratch area must come out whole and in order.
TEST(SvgPathTest, LongPolygonsAndHugeNumbersComeOutWhole) {
  std::vector<Point> points;
  std::string want;
  for (int i = 0; i < 60; ++i) {
    const Point p{i * 37.25 - 900, i == 30 ? -1e300 : 1234567.05 + i};
    points.push_back(p);
    want += i == 0 ? 'M' : 'L';
    svgAppendValue(want, p.X);
    want += ' ';
    svgAppendValue(want, p.Y);
  }
  want += 'Z';
  SVGPath path;
  path.AddPolygon(points);
  EXPECT_EQ(path.DataString(), want);
  EXPECT_NE(path.DataString().find("L217.5 -1000000"), std::string::npos);
  EXPECT_EQ(path.DataString().substr(0, 18), "M-900 1234567.1L-8");

  SVGPath circle;
  circle.AddCircle({0, 0}, 1e40, false);
  const std::string big = Value(1e40), half = Value(5e39);
  EXPECT_EQ(circle.DataString(), "M0 " + half + "a" + half + "," + half + " 0 1,1 " + big + ",0a" +
                                     half + "," + half + " 0 1,1 -" + big + ",0");
}

// Short polygons are written in one go when every number comes from the digit table, and
// number by number otherwise; both must agree with the plain rounding rule, also at the
// table's edges and with one off-table number among table ones.
TEST(SvgPathTest, ShortPolygonsAtTheTableEdges) {
  const std::vector<std::vector<Point>> polygons = {
      {{0, 0}, {999.94, 0.05}, {999.949, 0.049}},
      {{999.95, 3}, {2, 4}, {5, 6}},
      {{-0.05, 1}, {2, -0.06}, {7.5, 8.25}},
      {{1, 2}, {3, 4}, {5, 6}, {7, 1e300}},
      {{12.35, 64.65}, {100.05, 199.95}, {0.25, 0.35}, {1000, 999.96}},
  };
  for (const auto& polygon : polygons) {
    std::string want;
    for (size_t i = 0; i < polygon.size(); ++i) {
      want += i == 0 ? 'M' : 'L';
      want += ReferenceValue(polygon[i].X);
      want += ' ';
      want += ReferenceValue(polygon[i].Y);
    }
    want += 'Z';
    SVGPath path;
    path.AddPolygon(std::vector<Point>{{1, 1}, {2, 2}, {3, 3}});  // something before it
    path.AddPolygon(polygon);
    EXPECT_EQ(path.DataString(), "M1 1L2 2L3 3Z" + want);
  }
}

// Circles are written in one go when every number comes from the digit table; one number off
// the table, wherever it falls in the text, sends the whole circle to the general writer.
TEST(SvgPathTest, CirclesAtTheTableEdges) {
  const struct {
    Point topLeft;
    double size;
  } circles[] = {
      {{0, 0}, 4},        {{-0.05, 3}, 4},  {{-0.5, 3}, 4},        {{3, -0.5}, 4},
      {{990, 990}, 9.8},  {{990, 990}, 20}, {{1, 1}, 1999.9},      {{1, 1}, 1999.8},
      {{998, 3.25}, 1.5}, {{0, 0}, 1e40},   {{12.35, 64.65}, 7.1},
  };
  for (const auto& c : circles) {
    for (const bool inverted : {false, true}) {
      const double r = c.size * 0.5;
      const std::string radius = ReferenceValue(r);
      const std::string arc = "a" + radius + "," + radius + " 0 1," + (inverted ? "0" : "1");
      const std::string want = "M1 1L2 2L3 3ZM" + ReferenceValue(c.topLeft.X + r - r) + " " +
                               ReferenceValue(c.topLeft.Y + r) + arc + " " +
                               ReferenceValue(c.size) + ",0" + arc + " -" + ReferenceValue(c.size) +
                               ",0";
      SVGPath path;
      path.AddPolygon(std::vector<Point>{{1, 1}, {2, 2}, {3, 3}});  // something before it
      path.AddCircle(c.topLeft, c.size, inverted);
      EXPECT_EQ(path.DataString(), want) << c.topLeft.X << "," << c.topLeft.Y << " " << c.size;
    }
  }
}

TEST(SvgRendererTest, EmptyRendererWritesOnlyTheRootElement) {
  EXPECT_EQ(SVGRenderer(64).ToSVG(), kHead64 + kTail);
  EXPECT_EQ(
      SVGRenderer(7).ToSVG(),
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="7" height="7" viewBox="0 0 7 7"></svg>)");
}

TEST(SvgRendererTest, BackgroundAndOneTriangleGiveTheExactDocument) {
  SVGRenderer r(64);
  r.SetBackground("#ffffff", 1);
  r.BeginShape("#000000");
  r.AddPolygon(std::vector<Point>{{0, 0}, {10, 0}, {5, 7.25}});
  r.EndShape();
  const std::string want =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">)"
      R"(<rect width="100%" height="100%" fill="#ffffff" opacity="1.00"/>)"
      R"(<path fill="#000000" d="M0 0L10 0L5 7.3Z"/>)"
      "</svg>";
  EXPECT_EQ(r.ToSVG(), want);
  EXPECT_EQ(r.ToSVG(), want) << "writing the document must change nothing";
}

TEST(SvgRendererTest, BackgroundRectangleOnlyForAValidColourAndPositiveOpacity) {
  const struct {
    const char* color;
    double opacity;
    const char* rect;  // "" when no rect is written
  } cases[] = {
      {"#fff", 0, ""},
      {"#fff", -1, ""},
      {"#fff", 0.5, R"(<rect width="100%" height="100%" fill="#fff" opacity="0.50"/>)"},
      {"#fff", 1.5, R"(<rect width="100%" height="100%" fill="#fff" opacity="1.50"/>)"},
      {"#fff", 0.125, R"(<rect width="100%" height="100%" fill="#fff" opacity="0.12"/>)"},
      {"#fff", 0.375, R"(<rect width="100%" height="100%" fill="#fff" opacity="0.38"/>)"},
      {"#fff", 0.005, R"(<rect width="100%" height="100%" fill="#fff" opacity="0.01"/>)"},
      {"#FfFf", 1, R"(<rect width="100%" height="100%" fill="#FfFf" opacity="1.00"/>)"},
      {"#ffffff80", 1, R"(<rect width="100%" height="100%" fill="#ffffff80" opacity="1.00"/>)"},
      {"white", 1, ""},
      {"ffffff", 1, ""},
      {"#fff ", 1, ""},
      {"", 1, ""},
  };
  for (const auto& c : cases) {
    SVGRenderer r(64);
    r.SetBackground(c.color, c.opacity);
    r.BeginShape("#000");
    r.AddPolygon(std::vector<Point>{{1, 1}, {2, 1}, {2, 2}});
    EXPECT_EQ(r.ToSVG(), kHead64 + c.rect + R"(<path fill="#000" d="M1 1L2 1L2 2Z"/>)" + kTail)
        << '"' << c.color << "\" " << c.opacity;
  }
}

TEST(SvgRendererTest, OnePathPerColourInOrderOfFirstUse) {
  SVGRenderer r(64);
  r.BeginShape("#abcdef");
  r.AddPolygon(std::vector<Point>{{0, 0}, {1, 0}, {1, 1}});
  r.BeginShape("#empty0");  // malformed: ignored, the shapes below stay with #abcdef
  r.AddPolygon(std::vector<Point>{{2, 2}, {3, 2}, {3, 3}});
  r.BeginShape("#123");     // begun but never drawn in: no path
  r.BeginShape("#ABCDEF");  // a different colour from #abcdef, written as given
  r.AddCircle({0, 0}, 2, false);
  r.BeginShape("#abcdef");  // met before: appended to its path, which keeps its place
  r.AddPolygon(std::vector<Point>{{4, 4}, {5, 4}, {5, 5}});
  EXPECT_EQ(r.ToSVG(), kHead64 +
                           R"(<path fill="#abcdef" d="M0 0L1 0L1 1ZM2 2L3 2L3 3ZM4 4L5 4L5 5Z"/>)"
                           R"(<path fill="#ABCDEF" d="M0 1a1,1 0 1,1 2,0a1,1 0 1,1 -2,0"/>)" +
                           kTail);
}

// A colour given by its components is written as its lower-case text, with the alpha only
// when it is not opaque, and shares the path of that same text given as text.
TEST(SvgRendererTest, ComponentColoursWriteTheirText) {
  SVGRenderer r(64);
  r.BeginShapeColor(engine::RGBA{0xab, 0xcd, 0xef, 0xff});
  EXPECT_EQ(r.Base().GetCurrentColor(), "#abcdef");
  r.AddPolygon(std::vector<Point>{{0, 0}, {1, 0}, {1, 1}});
  r.BeginShapeColor(engine::RGBA{0x01, 0x02, 0x03, 0x80});
  r.AddPolygon(std::vector<Point>{{2, 2}, {3, 2}, {3, 3}});
  r.BeginShape("#abcdef");
  r.AddPolygon(std::vector<Point>{{4, 4}, {5, 4}, {5, 5}});
  r.BeginShapeColor(engine::RGBA{0, 0, 0, 0});
  r.AddPolygon(std::vector<Point>{{6, 6}, {7, 6}, {7, 7}});
  EXPECT_EQ(r.ToSVG(), kHead64 +
                           R"(<path fill="#abcdef" d="M0 0L1 0L1 1ZM4 4L5 4L5 5Z"/>)"
                           R"(<path fill="#01020380" d="M2 2L3 2L3 3Z"/>)"
                           R"(<path fill="#00000000" d="M6 6L7 6L7 7Z"/>)" +
                           kTail);
}

TEST(SvgRendererTest, MalformedColoursAreNeverRegistered) {
  for (const char* bad : {"#12345", "red", "ff0000", "", "#fff\n", "#1234567", "#ggg"}) {
    SVGRenderer r(64);
    r.BeginShape(bad);
    EXPECT_EQ(r.Base().GetCurrentColor(), "") << bad;
    r.AddPolygon(std::vector<Point>{{0, 0}, {1, 0}, {1, 1}});
    r.AddCircle({0, 0}, 2, false);
    EXPECT_EQ(r.ToSVG(), kHead64 + kTail) << bad;
  }
  // A rejected colour leaves the recorded path of the current one alone, too.
  SVGRenderer r(64);
  r.BeginShape("#111");
  r.MoveTo(1, 1);
  r.BeginShape("red");
  EXPECT_EQ(r.Base().GetCurrentColor(), "#111");
  EXPECT_EQ(r.Base().GetCurrentPath().size(), 1u);
}

TEST(SvgRendererTest, OnlyPolygonsAndCirclesAfterAColourReachTheDocument) {
  SVGRenderer r(64);
  r.AddPolygon(std::vector<Point>{{0, 0}, {1, 0}, {1, 1}});  // no colour yet
  r.AddCircle({0, 0}, 2, false);
  r.BeginShape("#000");
  r.AddRectangle(1, 2, 3, 4);
  r.AddTriangle({0, 0}, {1, 0}, {1, 1});
  r.MoveTo(5, 5);
  r.LineTo(6, 6);
  r.CurveTo(1, 1, 2, 2, 3, 3);
  r.ClosePath();
  r.Fill("#fff");
  r.Stroke("#fff", 2);
  r.AddPolygon({});
  EXPECT_EQ(r.ToSVG(), kHead64 + kTail);
  // They were recorded, through the base renderer's own polygon: 5 + 4 + 4 commands.
  EXPECT_EQ(r.Base().GetCurrentPath().size(), 13u);
}

TEST(SvgRendererTest, ClearDropsTheBackgroundAndColourButKeepsPaths) {
  SVGRenderer r(64);
  r.SetBackground("#fff", 1);
  r.BeginShape("#000");
  r.AddPolygon(std::vector<Point>{{0, 0}, {1, 0}, {1, 1}});
  r.Clear();
  r.AddPolygon(std::vector<Point>{{5, 5}, {6, 5}, {6, 6}});  // no current colour any more
  EXPECT_EQ(r.GetSize(), 64);
  EXPECT_EQ(r.ToSVG(), kHead64 + R"(<path fill="#000" d="M0 0L1 0L1 1Z"/>)" + kTail);
}

TEST(SvgRendererTest, CopiesAndMovesDrawIntoTheirOwnPaths) {
  std::optional<SVGRenderer> original(std::in_place, 64);
  original->BeginShape("#000");
  original->AddPolygon(std::vector<Point>{{0, 0}, {1, 0}, {1, 1}});
  const std::string before = original->ToSVG();

  SVGRenderer copy(*original);
  SVGRenderer assigned(8);
  assigned = *original;
  copy.AddPolygon(std::vector<Point>{{2, 2}, {3, 2}, {3, 3}});
  assigned.AddCircle({0, 0}, 2, false);
  EXPECT_EQ(original->ToSVG(), before);
  original.reset();  // the copies must not point into it

  EXPECT_EQ(copy.ToSVG(),
            kHead64 + R"(<path fill="#000" d="M0 0L1 0L1 1ZM2 2L3 2L3 3Z"/>)" + kTail);
  EXPECT_EQ(assigned.ToSVG(),
            kHead64 + R"(<path fill="#000" d="M0 0L1 0L1 1ZM0 1a1,1 0 1,1 2,0a1,1 0 1,1 -2,0"/>)" +
                kTail);
  SVGRenderer moved(std::move(copy));
  moved.AddPolygon(std::vector<Point>{{4, 4}, {5, 4}, {5, 5}});
  EXPECT_EQ(moved.ToSVG(),
            kHead64 + R"(<path fill="#000" d="M0 0L1 0L1 1ZM2 2L3 2L3 3ZM4 4L5 4L5 5Z"/>)" + kTail);
}

// A reset renderer is a new one: nothing of the earlier document (size, background, colours,
// current colour, path data) survives, however many colours either document had.
TEST(SvgRendererTest, ResetStartsANewDocument) {
  SVGRenderer r(64);
  r.SetBackground("#fff", 1);
  for (const char* colour : {"#111", "#222", "#333"}) {
    r.BeginShape(colour);
    r.AddPolygon(std::vector<Point>{{0, 0}, {1, 0}, {1, 1}});
  }
  r.Reset(32);
  EXPECT_EQ(r.Base().GetCurrentColor(), "");
  r.AddCircle({0, 0}, 2, false);  // no colour yet: dropped
  r.BeginShape("#222");
  r.AddPolygon(std::vector<Point>{{2, 2}, {3, 2}, {3, 3}});
  const std::string head32 =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">)";
  EXPECT_EQ(r.ToSVG(), head32 + R"(<path fill="#222" d="M2 2L3 2L3 3Z"/>)" + kTail);

  r.Reset(64);
  for (const char* colour : {"#aaa", "#bbb", "#ccc", "#ddd", "#eee"}) {
    r.BeginShape(colour);
    r.AddCircle({0, 0}, 2, true);
  }
  SVGRenderer fresh(64);
  for (const char* colour : {"#aaa", "#bbb", "#ccc", "#ddd", "#eee"}) {
    fresh.BeginShape(colour);
    fresh.AddCircle({0, 0}, 2, true);
  }
  EXPECT_EQ(r.ToSVG(), fresh.ToSVG());
}

TEST(SvgRendererTest, ReservesTheDocumentBufferUpFront) {
  SVGRenderer r(64);
  r.SetBackground("#fff", 1);
  r.BeginShape("#000");
  r.AddPolygon(std::vector<Point>{{0, 0}, {1, 0}, {1, 1}});
  r.BeginShape("#111");  // registered, empty path: still counted
  const std::string doc = r.ToSVG();
  const size_t want = svgBaseOverheadBytes + svgBackgroundRectBytes +
                      (std::string("M0 0L1 0L1 1Z").size() + svgPathOverheadBytes) +
                      svgPathOverheadBytes;
  EXPECT_EQ(doc.capacity(), want) << "the one allocation is the reserved size";
}

// A small icon replayed as the library does: background, then each group's colour and shapes,
// through the drawing contract.
TEST(SvgRendererTest, HandMadeIconGivesTheHandDerivedDocument) {
  SVGRenderer svg(40);
  Renderer& r = svg;
  r.SetBackground("#f0f0f0", 1);

  r.BeginShape("#5b8fd1");  // sides
  r.AddPolygon(std::vector<Point>{{10, 0}, {20, 0}, {15, 5}});
  r.AddPolygon(std::vector<Point>{{40, 10}, {40, 20}, {35, 15}});
  r.AddPolygon(std::vector<Point>{{12.5, 30}, {15, 32.5}, {12.5, 35}, {10, 32.5}});
  r.EndShape();

  r.BeginShape("#2d4a6e");  // corners: a circle with the one-sixth margin of a 10 px cell
  const double m = 10 * 0.16666666666666666;
  r.AddCircle({m, m}, 10 - (m + m), false);
  r.AddPolygon(std::vector<Point>{{40, 40}, {30, 40}, {40, 30}});
  r.EndShape();

  r.BeginShape("#ddeeff");  // centre: a square with a circular hole, and a thin wedge
  r.AddPolygon(std::vector<Point>{{10, 10}, {20, 10}, {20, 20}, {10, 20}});
  r.AddCircle({13.6, 13.6}, 2.8, true);
  r.AddPolygon(std::vector<Point>{{20, 20}, {30, 20}, {25, 27.25}});
  r.EndShape();

  const std::string want =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40">)"
      R"(<rect width="100%" height="100%" fill="#f0f0f0" opacity="1.00"/>)"
      R"(<path fill="#5b8fd1" d="M10 0L20 0L15 5ZM40 10L40 20L35 15ZM12.5 30L15 32.5L12.5 35L10 32.5Z"/>)"
      R"(<path fill="#2d4a6e" d="M1.7 5a3.3,3.3 0 1,1 6.7,0a3.3,3.3 0 1,1 -6.7,0M40 40L30 40L40 30Z"/>)"
      R"(<path fill="#ddeeff" d="M10 10L20 10L20 20L10 20ZM13.6 15a1.4,1.4 0 1,0 2.8,0a1.4,1.4 0 1,0 -2.8,0M20 20L30 20L25 27.3Z"/>)"
      "</svg>";
  EXPECT_EQ(svg.ToSVG(), want);
}

// Rounded corners put the whole picture, background included, into one group clipped to the
// icon's square with arcs for corners, written in the path numbers' tenths.
TEST(SvgRendererTest, RoundedCornersClipTheWholePicture) {
  SVGRenderer r(200);
  r.SetCornerRadius(0.25);
  r.SetBackground("#ffffff", 1);
  r.BeginShape("#000000");
  r.AddPolygon(std::vector<Point>{{0, 0}, {10, 0}, {5, 7.25}});
  const std::string want =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200" viewBox="0 0 200 200">)"
      R"(<clipPath id="quiltmark-round-200-50"><path d="M50 0H150A50 50 0 0 1 200 50V150)"
      R"(A50 50 0 0 1 150 200H50A50 50 0 0 1 0 150V50A50 50 0 0 1 50 0Z"/></clipPath>)"
      R"x(<g clip-path="url(#quiltmark-round-200-50)">)x"
      R"(<rect width="100%" height="100%" fill="#ffffff" opacity="1.00"/>)"
      R"(<path fill="#000000" d="M0 0L10 0L5 7.3Z"/>)"
      "</g></svg>";
  EXPECT_EQ(r.ToSVG(), want);
  EXPECT_EQ(r.ToSVG(), want) << "writing the document must change nothing";
}

// The clip's path for sizes and radii: r is rounded to tenths once and the far side of each
// corner is the size less that rounded r, so that every arc meets its sides; a circle has no
// sides, and a radius that rounds to nothing keeps the square.
TEST(SvgRendererTest, TheClipPathIsExactForEverySizeAndRadius) {
  const struct {
    int64_t size;
    double fraction;
    const char* id;
    const char* path;
  } cases[] = {
      {7, 0.25, "7-1.8",
       "M1.8 0H5.2A1.8 1.8 0 0 1 7 1.8V5.2A1.8 1.8 0 0 1 5.2 7H1.8A1.8 1.8 0 0 1 0 5.2V1.8"
       "A1.8 1.8 0 0 1 1.8 0Z"},
      {7, 0.5, "7-3.5",
       "M3.5 0A3.5 3.5 0 0 1 7 3.5A3.5 3.5 0 0 1 3.5 7A3.5 3.5 0 0 1 0 3.5A3.5 3.5 0 0 1 3.5 0Z"},
      {1024, 0.1, "1024-102.4",
       "M102.4 0H921.6A102.4 102.4 0 0 1 1024 102.4V921.6A102.4 102.4 0 0 1 921.6 1024H102.4"
       "A102.4 102.4 0 0 1 0 921.6V102.4A102.4 102.4 0 0 1 102.4 0Z"},
      {1, 0.1, "1-0.1",
       "M0.1 0H0.9A0.1 0.1 0 0 1 1 0.1V0.9A0.1 0.1 0 0 1 0.9 1H0.1A0.1 0.1 0 0 1 0 0.9V0.1"
       "A0.1 0.1 0 0 1 0.1 0Z"},
      {1, 0.04, "1-0", "M0 0H1V1H0V0Z"},
      {64, 0.9, "64-32",  // more than a circle draws a circle
       "M32 0A32 32 0 0 1 64 32A32 32 0 0 1 32 64A32 32 0 0 1 0 32A32 32 0 0 1 32 0Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.fraction));
    SVGRenderer r(c.size);
    r.SetCornerRadius(c.fraction);
    const std::string id = std::string("quiltmark-round-") + c.id;
    const std::string doc = r.ToSVG();
    const std::string clip = R"(<clipPath id=")" + id + R"("><path d=")" + c.path +
                             R"x("/></clipPath><g clip-path="url(#)x" + id + R"x()"></g></svg>)x";
    ASSERT_GE(doc.size(), clip.size());
    EXPECT_EQ(doc.substr(doc.size() - clip.size()), clip);
  }
}

// No radius, a radius of 0 or NaN, and a reset all write the square document, byte for byte as
// a renderer that was never asked for a clip; a new size or radius writes its own clip.
TEST(SvgRendererTest, ASquareDocumentHasNoClip) {
  auto draw = [](SVGRenderer& r) {
    r.SetBackground("#fff", 1);
    r.BeginShape("#000");
    r.AddPolygon(std::vector<Point>{{1, 1}, {2, 1}, {2, 2}});
  };
  SVGRenderer plain(64);
  draw(plain);
  const std::string square = plain.ToSVG();
  for (double fraction : {0.0, -0.0, -0.25, std::nan("")}) {
    SVGRenderer r(64);
    r.SetCornerRadius(fraction);
    draw(r);
    EXPECT_EQ(r.ToSVG(), square) << fraction;
  }
  SVGRenderer r(64);
  r.SetCornerRadius(0.5);
  draw(r);
  EXPECT_NE(r.ToSVG(), square);
  r.SetCornerRadius(0);
  EXPECT_EQ(r.ToSVG(), square);

  r.SetCornerRadius(0.5);
  r.Reset(64);
  draw(r);
  EXPECT_EQ(r.ToSVG(), square);
  r.Reset(32);
  r.SetCornerRadius(0.5);
  EXPECT_NE(r.ToSVG().find(R"(<clipPath id="quiltmark-round-32-16"><path d="M16 0A16 16)"),
            std::string::npos);
  r.SetCornerRadius(0.25);
  EXPECT_NE(r.ToSVG().find(R"(<clipPath id="quiltmark-round-32-8"><path d="M8 0H24A8 8)"),
            std::string::npos);
}

// The frames a thread keeps are those it would make anew, whatever settings came before:
// sizes that share a slot, and settings that differ in one thing only, in random turns.
TEST(SvgFrameTest, KeptFramesEqualNewOnesWhateverCameBefore) {
  const int64_t sizes[] = {1, 7, 8, 16, 64, 200, 201, 4096};
  const double radii[] = {0, 0.1, 0.25, 0.5};
  const struct {
    const char* color;
    double opacity;
  } backgrounds[] = {{"", 0},        {"#ffffff", 1}, {"#ffffff", 0.5},
                     {"#102030", 1}, {"white", 1},   {"#fff", 0}};
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    const int64_t size = sizes[rng() % std::size(sizes)];
    const double radius = radii[rng() % std::size(radii)];
    const auto& bg = backgrounds[rng() % std::size(backgrounds)];
    const SVGFrame fresh(size, radius, bg.color, bg.opacity);
    const SVGFrame& kept = SVGFrame::For(size, radius, bg.color, bg.opacity);
    ASSERT_EQ(kept.Open(), fresh.Open()) << size << " " << radius << " " << bg.color;
    ASSERT_EQ(kept.Close(), fresh.Close()) << size << " " << radius;
    ASSERT_EQ(kept.ReserveBytes(), fresh.ReserveBytes()) << size << " " << radius;
  }
}

// A document written from pieces, groups of one colour sharing a path, is the document of a
// writer given the same colours and data one group after another.
TEST(SvgFrameTest, PiecesMergeByColourAsTheWriterDoes) {
  const char* colours[] = {"#111111", "#222222", "#33333380"};
  const char* data[] = {"", "M0 0L1 0L1 1Z", "M2 2L3 2L3 3ZM4 4L5 4L5 5Z"};
  std::mt19937 rng(11);
  for (int i = 0; i < 500; ++i) {
    const size_t count = rng() % 6;
    std::vector<SVGPathPiece> pieces;
    SVGRenderer writer(64);
    writer.SetBackground("#fff", 1);
    for (size_t k = 0; k < count; ++k) {
      const char* colour = colours[rng() % std::size(colours)];
      const char* d = data[rng() % std::size(data)];
      pieces.push_back({SVGColorText(colour), d});
      writer.BeginShape(colour);
      writer.AppendPathData(d);
    }
    const std::string doc = WriteSVGDocument(SVGFrame(64, 0, "#fff", 1), pieces);
    const std::string want = writer.ToSVG();
    ASSERT_EQ(doc, want) << "case " << i;
    EXPECT_EQ(doc.capacity(), want.capacity()) << "case " << i;
  }
}

}  // namespace
}  // namespace quiltmark::renderer
