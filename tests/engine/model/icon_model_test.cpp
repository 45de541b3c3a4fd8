#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/model/config.hpp"
#include "engine/model/expected_shapes.hpp"
#include "engine/model/pipeline.hpp"
#include "engine/model/pipeline_fixtures.hpp"
#include "quiltmark/context.hpp"

namespace quiltmark::engine {
namespace {

bool sameShape(const Shape& a, const Shape& b) {
  return a.Type == b.Type && a.Points == b.Points && a.Invert == b.Invert &&
         a.CircleX == b.CircleX && a.CircleY == b.CircleY && a.CircleSize == b.CircleSize;
}
bool sameModel(const Icon& a, const Icon& b) {
  if (a.Shapes.size() != b.Shapes.size()) return false;
  for (size_t g = 0; g < a.Shapes.size(); ++g) {
    const ShapeGroup& x = a.Shapes[g];
    const ShapeGroup& y = b.Shapes[g];
    if (x.ShapeType != y.ShapeType || x.Color.H != y.Color.H || x.Color.S != y.Color.S ||
        x.Color.L != y.Color.L || x.Color.A != y.Color.A || x.Shapes.size() != y.Shapes.size()) {
      return false;
    }
    for (size_t i = 0; i < x.Shapes.size(); ++i) {
      if (!sameShape(x.Shapes[i], y.Shapes[i])) return false;
    }
  }
  return true;
}

struct ExpectedGroup {
  std::string type;
  std::string color;
  std::vector<ExpectedShape> shapes;
};

void expectModel(const Icon& icon, const std::vector<ExpectedGroup>& want, double tol) {
  ASSERT_EQ(icon.Shapes.size(), want.size());
  for (size_t g = 0; g < want.size(); ++g) {
    const ShapeGroup& group = icon.Shapes[g];
    EXPECT_EQ(group.ShapeType, want[g].type);
    EXPECT_EQ(group.Color.String(), want[g].color) << want[g].type;
    EXPECT_EQ(group.Color.A, 255) << want[g].type;
    EXPECT_TRUE(ShapesMatch(group.Shapes, want[g].shapes, tol)) << want[g].type;
  }
}

// Hash A, derived by hand from the digit rules:
//   0 '0' unused; 1 '4' centre shape 4 (one circle per cell); 2 '1' side shape 1 (low wedge);
//   3 '3' side rotations 3,0,1,2,3,0,1,2; 4 '4' corner shape 4 mod 4 = 0 (half triangle);
//   5 'e' corner rotations 14+i mod 4 = 2,3,0,1; 8 '9' -> 9 mod 5 = 4 (darkest colour);
//   9 'f' -> 0, but the dark pair is taken, so 1; 10 '8' -> 3 (lightest colour, pair free);
//   last seven 'fffffff' -> hue 1, restricted to 0.
// Theme at hue 0 (corrector 0.55, saturation 0.5):
//   index 4: L 0.4 -> 2*0.4*0.55 = 0.44; m2 = 0.66, m1 = 0.22 -> (168.3, 56.1, 56.1) #a83838
//   index 1: L 0.6 -> 0.55 + 0.2*0.45 = 0.64; m2 = 0.82, m1 = 0.46 -> (209.1, 117.3) #d17575
//   index 3: L 0.8 -> 0.55 + 0.6*0.45 = 0.82; m2 = 0.91, m1 = 0.73 -> (232.05, 186.15) #e8baba
// Size 64: padding trunc(5.12 + 0.5) = 5, iconSize 54, cell trunc(13.5) = 13,
//   x = trunc(5 + 27 - 26) = 6; columns/rows start at 6, 19, 32, 45.
//   Side wedge in cell space: (13,13), (0,13), (0,6.5). Rotation q maps (X, Y) to
//   q0 (tx+X, ty+Y), q1 (tx+13-Y, ty+X), q2 (tx+13-X, ty+13-Y), q3 (tx+Y, ty+13-X).
//   Corner triangle: (13,13), (0,13), (0,0).
//   Centre shape 4: m = floor(1.95) = 1, w = floor(6.5) = 6, circle box (6, 6, 6, 6) whose
//   turned top-left is (tx+6, ty+6), (tx+13-6-6, ty+6), (tx+1, ty+1), (tx+6, ty+1).
// Size 200: padding trunc(16 + 0.5) = 16, iconSize 168, cell 42, x = 16 + 84 - 84 = 16;
//   cells start at 16, 58, 100, 142. Wedge (42,42), (0,42), (0,21); triangle (42,42), (0,42),
//   (0,0); centre m = floor(6.3) = 6, w = 21, box at 42 - 21 - 6 = 15.
// kHashA: "04134e009f80123456789abcdef012345fffffff"

TEST(IconModelTest, HandDerivedModelSize64) {
  const IconPtr icon = mustGenerate(kHashA, 64);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->Hash, kHashA);
  EXPECT_EQ(icon->Size, 64);
  EXPECT_EQ(icon->Config, sharedDefaults());  // shared, not copied
  expectModel(*icon,
              {
                  {"sides",
                   "#a83838",
                   {
                       Poly({{32, 6}, {32, 19}, {25.5, 19}}),   // (1,0) q3
                       Poly({{45, 19}, {32, 19}, {32, 12.5}}),  // (2,0) q0
                       Poly({{32, 58}, {32, 45}, {38.5, 45}}),  // (2,3) q1
                       Poly({{19, 45}, {32, 45}, {32, 51.5}}),  // (1,3) q2
                       Poly({{19, 19}, {19, 32}, {12.5, 32}}),  // (0,1) q3
                       Poly({{58, 32}, {45, 32}, {45, 25.5}}),  // (3,1) q0
                       Poly({{45, 45}, {45, 32}, {51.5, 32}}),  // (3,2) q1
                       Poly({{6, 32}, {19, 32}, {19, 38.5}}),   // (0,2) q2
                   }},
                  {"corners",
                   "#d17575",
                   {
                       Poly({{6, 6}, {19, 6}, {19, 19}}),     // (0,0) q2
                       Poly({{58, 6}, {58, 19}, {45, 19}}),   // (3,0) q3
                       Poly({{58, 58}, {45, 58}, {45, 45}}),  // (3,3) q0
                       Poly({{6, 58}, {6, 45}, {19, 45}}),    // (0,3) q1
                   }},
                  {"center",
                   "#e8baba",
                   {
                       Circle(25, 25, 6),  // (1,1) q0
                       Circle(33, 25, 6),  // (2,1) q1
                       Circle(33, 33, 6),  // (2,2) q2
                       Circle(25, 33, 6),  // (1,2) q3
                   }},
              },
              0);
}

TEST(IconModelTest, HandDerivedModelSize200) {
  const IconPtr icon = mustGenerate(kHashA, 200);
  ASSERT_NE(icon, nullptr);
  expectModel(
      *icon,
      {
          {"sides",
           "#a83838",
           {
               Poly({{100, 16}, {100, 58}, {79, 58}}),
               Poly({{142, 58}, {100, 58}, {100, 37}}),
               Poly({{100, 184}, {100, 142}, {121, 142}}),
               Poly({{58, 142}, {100, 142}, {100, 163}}),
               Poly({{58, 58}, {58, 100}, {37, 100}}),
               Poly({{184, 100}, {142, 100}, {142, 79}}),
               Poly({{142, 142}, {142, 100}, {163, 100}}),
               Poly({{16, 100}, {58, 100}, {58, 121}}),
           }},
          {"corners",
           "#d17575",
           {
               Poly({{16, 16}, {58, 16}, {58, 58}}),
               Poly({{184, 16}, {184, 58}, {142, 58}}),
               Poly({{184, 184}, {142, 184}, {142, 142}}),
               Poly({{16, 184}, {16, 142}, {58, 142}}),
           }},
          {"center",
           "#e8baba",
           {Circle(73, 73, 21), Circle(106, 73, 21), Circle(106, 106, 21), Circle(73, 106, 21)}},
      },
      0);
}

// Hash B: 1 'c' centre shape 12 (full square, then an inverted diamond cut out);
//   2 '3' side shape 3 (circle with margin cell * 0.1666...); 3 '0' side rotations 0,1,2,3,...;
//   4 '6' corner shape 6 mod 4 = 2 (diamond); 5 '1' corner rotations 1,2,3,0;
//   8 '3' -> 3; 9 '2' -> 1 (light pair taken); 10 '3' -> 1; last seven '8000000'.
// Hue 134217728 / 268435455 = 0.5000000019, sector trunc(3.5000000112) = 3, corrector 0.46:
//   index 3: L 0.8 -> 0.46 + 0.6*0.54 = 0.784; m2 = 0.892, m1 = 0.676; red x = 5.00..
//     -> m1 (172.38), green x = 3.00.. -> just below m2 (227.46), blue x = 1.00.. -> m2: #ace3e3
//   index 1: L 0.6 -> 0.46 + 0.2*0.54 = 0.568; m2 = 0.784, m1 = 0.352 -> (89.76, 199.92): #59c7c7
// Size 64 (cell 13, origin 6): side circles sit at (tx + 13/6, ty + 13/6), diameter 26/3, in
//   every rotation (the box is centred); the corner diamond (6.5,0), (13,6.5), (6.5,13), (0,6.5)
//   starts at a different corner in each rotation; centre: m = 3.25, diamond box (3.25, 3.25,
//   9.75, 9.75) with halves 4.875, reversed: (3.25,8.125), (8.125,13), (13,8.125), (8.125,3.25).
// Size 200 (cell 42, origin 16): circles at (tx + 7, ty + 7) diameter 28; diamond (21,0), (42,21),
//   (21,42), (0,21); centre m = 10.5, halves 15.75: (10.5,26.25), (26.25,42), (42,26.25),
//   (26.25,10.5). Only the side circles are inexact in binary, hence the tolerance.
// kHashB: "fc306100323fedcba9876543210fedcba8000000"

TEST(IconModelTest, HandDerivedModelWithInversionSize64) {
  const IconPtr icon = mustGenerate(kHashB, 64);
  ASSERT_NE(icon, nullptr);
  const double m = 13.0 / 6, d = 26.0 / 3;
  expectModel(*icon,
              {
                  {"sides",
                   "#ace3e3",
                   {Circle(19 + m, 6 + m, d), Circle(32 + m, 6 + m, d), Circle(32 + m, 45 + m, d),
                    Circle(19 + m, 45 + m, d), Circle(6 + m, 19 + m, d), Circle(45 + m, 19 + m, d),
                    Circle(45 + m, 32 + m, d), Circle(6 + m, 32 + m, d)}},
                  {"corners",
                   "#59c7c7",
                   {
                       Poly({{19, 12.5}, {12.5, 19}, {6, 12.5}, {12.5, 6}}),    // q1
                       Poly({{51.5, 19}, {45, 12.5}, {51.5, 6}, {58, 12.5}}),   // q2
                       Poly({{45, 51.5}, {51.5, 45}, {58, 51.5}, {51.5, 58}}),  // q3
                       Poly({{12.5, 45}, {19, 51.5}, {12.5, 58}, {6, 51.5}}),   // q0
                   }},
                  {"center",
                   "#59c7c7",
                   {
                       Poly({{19, 19}, {32, 19}, {32, 32}, {19, 32}}),
                       Poly({{22.25, 27.125}, {27.125, 32}, {32, 27.125}, {27.125, 22.25}}),
                       Poly({{45, 19}, {45, 32}, {32, 32}, {32, 19}}),
                       Poly({{36.875, 22.25}, {32, 27.125}, {36.875, 32}, {41.75, 27.125}}),
                       Poly({{45, 45}, {32, 45}, {32, 32}, {45, 32}}),
                       Poly({{41.75, 36.875}, {36.875, 32}, {32, 36.875}, {36.875, 41.75}}),
                       Poly({{19, 45}, {19, 32}, {32, 32}, {32, 45}}),
                       Poly({{27.125, 41.75}, {32, 36.875}, {27.125, 32}, {22.25, 36.875}}),
                   }},
              },
              1e-12);
}

TEST(IconModelTest, HandDerivedModelWithInversionSize200) {
  const IconPtr icon = mustGenerate(kHashB, 200);
  ASSERT_NE(icon, nullptr);
  expectModel(
      *icon,
      {
          {"sides",
           "#ace3e3",
           {Circle(65, 23, 28), Circle(107, 23, 28), Circle(107, 149, 28), Circle(65, 149, 28),
            Circle(23, 65, 28), Circle(149, 65, 28), Circle(149, 107, 28), Circle(23, 107, 28)}},
          {"corners",
           "#59c7c7",
           {
               Poly({{58, 37}, {37, 58}, {16, 37}, {37, 16}}),
               Poly({{163, 58}, {142, 37}, {163, 16}, {184, 37}}),
               Poly({{142, 163}, {163, 142}, {184, 163}, {163, 184}}),
               Poly({{37, 142}, {58, 163}, {37, 184}, {16, 163}}),
           }},
          {"center",
           "#59c7c7",
           {
               Poly({{58, 58}, {100, 58}, {100, 100}, {58, 100}}),
               Poly({{68.5, 84.25}, {84.25, 100}, {100, 84.25}, {84.25, 68.5}}),
               Poly({{142, 58}, {142, 100}, {100, 100}, {100, 58}}),
               Poly({{115.75, 68.5}, {100, 84.25}, {115.75, 100}, {131.5, 84.25}}),
               Poly({{142, 142}, {100, 142}, {100, 100}, {142, 100}}),
               Poly({{131.5, 115.75}, {115.75, 100}, {100, 115.75}, {115.75, 131.5}}),
               Poly({{58, 142}, {58, 100}, {100, 100}, {100, 142}}),
               Poly({{84.25, 131.5}, {100, 115.75}, {84.25, 100}, {68.5, 115.75}}),
           }},
      },
      1e-12);
}

TEST(IconModelTest, CenterShape13DrawsOneCircleOverTheMiddle) {
  // Centre digit 'd'; at size 64 the circle's box starts 0.4 cells into cell (1, 1).
  const IconPtr icon = mustGenerate("0d00000000000000000000000000000000000000", 64);
  ASSERT_NE(icon, nullptr);
  ASSERT_EQ(icon->Shapes.size(), 3u);
  EXPECT_TRUE(ShapesMatch(icon->Shapes[2].Shapes, {Circle(19 + 5.2, 19 + 5.2, 15.6)}, 1e-12));
}

TEST(IconModelTest, OnlyTheDecidingDigitsMatter) {
  const IconPtr base = mustGenerate(kHashA, 64);
  ASSERT_NE(base, nullptr);
  const auto withDigit = [](size_t pos, char digit) {
    std::string h(kHashA);
    h[pos] = digit;
    return h;
  };
  std::vector<size_t> unused = {0, 6, 7};
  for (size_t p = 11; p <= 32; ++p) unused.push_back(p);
  for (size_t p : unused) {
    for (char digit : {'0', '7', 'c', 'F'}) {
      const IconPtr other = mustGenerate(withDigit(p, digit), 64);
      ASSERT_NE(other, nullptr);
      EXPECT_TRUE(sameModel(*base, *other)) << "position " << p << " digit " << digit;
    }
  }
  // A change that alters the digit's effect changes the model.
  const std::vector<std::pair<size_t, char>> deciding = {{1, '5'},  {2, '2'},  {3, '4'}, {4, '5'},
                                                         {5, 'f'},  {8, 'a'},  {9, '2'}, {10, '2'},
                                                         {33, 'e'}, {36, '0'}, {39, 'e'}};
  for (const auto& [p, digit] : deciding) {
    const IconPtr other = mustGenerate(withDigit(p, digit), 64);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(sameModel(*base, *other)) << "position " << p << " digit " << digit;
  }
  // And the same inputs give the same model every time.
  EXPECT_TRUE(sameModel(*base, *mustGenerate(kHashA, 64)));
}

TEST(IconModelTest, HueRestrictionReachesTheGroupColours) {
  auto config = std::make_shared<ColorConfig>(DefaultColorConfig());
  config->Hues = {120};
  const IconPtr icon = mustGenerate(kHashA, 64, config);
  ASSERT_NE(icon, nullptr);
  for (const ShapeGroup& g : icon->Shapes) EXPECT_EQ(g.Color.H, 120.0 / 360) << g.ShapeType;
}

}  // namespace
}  // namespace quiltmark::engine
