/*
 * Checks the way from cell coordinates to drawn shapes: the transform that places a box, the
 * Graphics primitives that emit polygons and circles through it, and the outer and centre
 * catalogues drawn with those primitives. Recorder sits at the end of that path and keeps each
 * call as a Shape, which the tests compare with written-out lists. Inverting a polygon shows only
 * as a reversed order of its points, inverting a circle only as a flag. The last test compares
 * drawing through a transform with drawing unplaced and then calling PlaceShapes.
 */
#include "engine/model/shapes.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/model/expected_shapes.hpp"
#include "engine/model/transform.hpp"

namespace quiltmark::engine {
namespace {

// Records the drawing calls as shapes, independently of the engine's own collector.
class Recorder final : public Renderer {
 public:
  // The recorded position is the top-left corner of the circle's bounding box, not its centre.
  void AddCircle(Point topLeft, double size, bool invert) override {
    Shape s;
    s.Type = "circle";
    s.CircleX = topLeft.X;
    s.CircleY = topLeft.Y;
    s.CircleSize = size;
    s.Invert = invert;
    shapes.push_back(s);
  }
  // There is no invert argument, as the points already arrive in reversed order for an inverted
  // polygon.
  void AddPolygon(PointList&& points) override {
    Shape s;
    s.Type = "polygon";
    s.Points = std::move(points);
    shapes.push_back(std::move(s));
  }
  std::vector<Shape> shapes;
};

// Catalogue shapes use fractions of the cell that binary cannot hold exactly, such as 13 / 6. The
// primitive tests use exact values and pass a tolerance of 0 instead.
constexpr double kTol = 1e-9;

// The result is the top-left corner of a w by h box after turning it inside the cell. For the box
// (1, 0, 2, 3) in a cell of 10, one turn gives x = 10 - 0 - 3 = 7 and y = 1, two give 10 - 1 - 2 =
// 7 and 10 - 0 - 3 = 7, three give 0 and 10 - 1 - 2 = 7. With no extent it is just the turned
// point.
TEST(TransformTest, TransformIconPoint) {
  struct Case {
    Transform t;
    double x, y, w, h;
    Point want;
  };
  // The turn counts modulo 4, so 5 acts as 1. The C++ remainder keeps the sign, so -3 stays -3 and
  // does not become 1.
  const std::vector<Case> cases = {
      // The cell's top-left corner travels clockwise around the cell.
      {{10, 20, 5, 0}, 0, 0, 0, 0, {10, 20}},
      {{10, 20, 5, 1}, 0, 0, 0, 0, {15, 20}},
      {{10, 20, 5, 2}, 0, 0, 0, 0, {15, 25}},
      {{10, 20, 5, 3}, 0, 0, 0, 0, {10, 25}},
      {{10, 20, 5, 4}, 0, 0, 0, 0, {10, 20}},
      {{10, 20, 5, 5}, 0, 0, 0, 0, {15, 20}},
      {{10, 20, 5, -1}, 0, 0, 0, 0, {10, 20}},  // negative remainders are unrotated
      {{10, 20, 5, -3}, 0, 0, 0, 0, {10, 20}},
      // A box: the result is the top-left corner of the turned box, so the extent counts.
      {{0, 0, 10, 0}, 1, 0, 2, 3, {1, 0}},
      {{0, 0, 10, 1}, 1, 0, 2, 3, {7, 1}},
      {{0, 0, 10, 2}, 1, 0, 2, 3, {7, 7}},
      {{0, 0, 10, 3}, 1, 0, 2, 3, {0, 7}},
      {{100, 50, 10, 1}, 1, 0, 2, 3, {107, 51}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.t.TransformIconPoint(c.x, c.y, c.w, c.h), c.want)
        << "rotation " << c.t.rotation << " box (" << c.x << ", " << c.y << ", " << c.w << ", "
        << c.h << ")";
  }
}

// The origin (100, 200) is added to each point, so the cell coordinates can be read off the
// results. A triangle is its box with one corner left out, and the number picks that corner
// clockwise from the top right. A rhombus joins the middles of its box's sides: for (2, 2, 5, 3)
// the top point is (2 + 5 / 2, 2) = (4.5, 2).
TEST(GraphicsTest, PrimitivesInTheUnrotatedCell) {
  Recorder r;
  Graphics g = NewGraphicsWithTransform(r, {100, 200, 10, 0});
  g.AddRectangle(1, 2, 3, 4);
  g.AddRectangle(1, 2, 3, 4, true);  // reverse order
  g.AddTriangle(0, 0, 4, 2, 0);
  g.AddTriangle(0, 0, 4, 2, 1);
  g.AddTriangle(0, 0, 4, 2, 2);
  g.AddTriangle(0, 0, 4, 2, 3);
  g.AddTriangle(0, 0, 4, 2, 1, true);
  g.AddRhombus(2, 2, 5, 3);
  g.AddCircle(1, 2, 3);
  g.AddCircle(1, 2, 3, true);
  // Inversion emits the points last to first, so (0, 1) comes out first, as (100, 201).
  g.AddPolygon(std::vector<Point>{{0, 0}, {1, 0}, {0, 1}}, true);
  EXPECT_TRUE(ShapesMatch(r.shapes,
                          {
                              Poly({{101, 202}, {104, 202}, {104, 206}, {101, 206}}),
                              Poly({{101, 206}, {104, 206}, {104, 202}, {101, 202}}),
                              Poly({{104, 202}, {100, 202}, {100, 200}}),  // no top-right
                              Poly({{104, 200}, {100, 202}, {100, 200}}),  // no bottom-right
                              Poly({{104, 200}, {104, 202}, {100, 200}}),  // no bottom-left
                              Poly({{104, 200}, {104, 202}, {100, 202}}),  // no top-left
                              Poly({{100, 200}, {100, 202}, {104, 200}}),
                              Poly({{104.5, 202}, {107, 203.5}, {104.5, 205}, {102, 203.5}}),
                              Circle(101, 202, 3),
                              Circle(101, 202, 3, true),
                              Poly({{100, 201}, {101, 200}, {100, 200}}),
                          },
                          0));
}

// One turn in a cell of 10 takes a point (x, y) to (10 - y, x), so the corner (2, 1) lands on (9,
// 2). Polygons turn point by point, but a circle has to turn as a box so that its stored position
// remains a top-left corner.
TEST(GraphicsTest, RotationMovesCornersAndCircles) {
  Recorder r;
  Graphics g = NewGraphicsWithTransform(r, {0, 0, 10, 1});
  g.AddRectangle(0, 0, 2, 1);
  g.AddRectangle(0, 0, 2, 1, true);
  g.AddCircle(1, 2, 3);  // its box (1, 2, 3, 3) turned: top-left at (10 - 2 - 3, 1)
  EXPECT_TRUE(ShapesMatch(r.shapes,
                          {
                              Poly({{10, 0}, {10, 2}, {9, 2}, {9, 0}}),
                              Poly({{9, 0}, {9, 2}, {10, 2}, {10, 0}}),
                              Circle(5, 1, 3),
                          },
                          0));
}

// The index is given as the hash digit would be, not yet reduced, so the cases cover the wrapping
// too. An empty want means that nothing may be drawn.
struct CatalogueCase {
  int64_t index;
  double cell;
  double position;  // centre catalogue only
  std::vector<ExpectedShape> want;
};

// Shape 3 has a margin of one sixth of the cell, not rounded: a cell of 12 gives margin 2 and size
// 12 - 4 = 8, a cell of 13 gives 13 / 6 and 26 / 3.
TEST(ShapeCatalogueTest, OuterShapes) {
  const std::vector<CatalogueCase> cases = {
      {0, 12, 0, {Poly({{12, 12}, {0, 12}, {0, 0}})}},
      {1, 12, 0, {Poly({{12, 12}, {0, 12}, {0, 6}})}},
      {2, 12, 0, {Poly({{6, 0}, {12, 6}, {6, 12}, {0, 6}})}},
      {3, 12, 0, {Circle(2, 2, 8)}},
      {3, 13, 0, {Circle(13.0 / 6, 13.0 / 6, 26.0 / 3)}},
      {6, 12, 0, {Poly({{6, 0}, {12, 6}, {6, 12}, {0, 6}})}},  // 6 modulo 4
      {15, 12, 0, {Circle(2, 2, 8)}},
      {-4, 12, 0, {Poly({{12, 12}, {0, 12}, {0, 0}})}},  // remainder 0
      {-1, 12, 0, {}},                                   // negative remainder: nothing
  };
  for (const auto& c : cases) {
    Recorder r;
    // An unturned cell at the origin makes the recorded points plain cell coordinates.
    Graphics g(r, {0, 0, c.cell, 0});
    RenderOuterShape(g, c.index, c.cell);
    EXPECT_TRUE(ShapesMatch(r.shapes, c.want, kTol)) << "outer " << c.index << " cell " << c.cell;
  }
}

// Several centre shapes round their margins differently for small and large cells, so they appear
// with several cell sizes. Shape 3 in a cell of 10 keeps 2 free at the left and top and 1 at the
// right and bottom, so its corners are at 2 and 9; in a cell of 5 the margins are 1 and 0.5,
// giving 1 and 4.5. Shape 13 is drawn at position 0 alone, and its circle runs from 4 to 16,
// beyond a cell of 10.
TEST(ShapeCatalogueTest, CenterShapes) {
  // The filled cell that shapes 5, 9, 10 and 12 draw first and then cut into, for the cases with a
  // cell of 10.
  const auto full10 = Poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  const std::vector<CatalogueCase> cases = {
      {0, 10, 0, {Poly({{0, 0}, {10, 0}, {10, 1.6}, {5.8, 10}, {0, 10}})}},
      {1, 10, 0, {Poly({{10, 0}, {10, 8}, {5, 0}})}},
      {15, 10, 0, {Poly({{10, 0}, {10, 8}, {5, 0}})}},  // 15 modulo 14
      {2, 10, 0, {Poly({{3, 3}, {10, 3}, {10, 10}, {3, 10}})}},
      {3, 10, 0, {Poly({{2, 2}, {9, 2}, {9, 9}, {2, 9}})}},
      // Shape 3: inner 0.5 is not above 0.5 and stays; 0.7 becomes 1; 2.1 is floored.
      {3, 5, 0, {Poly({{1, 1}, {4.5, 1}, {4.5, 4.5}, {1, 4.5}})}},
      {3, 6, 0, {Poly({{2, 2}, {5, 2}, {5, 5}, {2, 5}})}},  // thresholds are strict
      {3, 7, 0, {Poly({{2, 2}, {6, 2}, {6, 6}, {2, 6}})}},
      {3, 21, 0, {Poly({{5, 5}, {19, 5}, {19, 19}, {5, 19}})}},
      {4, 10, 0, {Circle(4, 4, 5)}},
      {4, 21, 0, {Circle(8, 8, 10)}},
      {5, 10, 0, {full10, Poly({{6.5, 9}, {9, 4}, {4, 4}})}},
      // Shape 5: outer 5.2 is floored above 3; 2.0 in a cell of 5 is not.
      {5,
       13,
       0,
       {Poly({{0, 0}, {13, 0}, {13, 13}, {0, 13}}), Poly({{8.35, 11.7}, {11.7, 5}, {5, 5}})}},
      {5, 5, 0, {Poly({{0, 0}, {5, 0}, {5, 5}, {0, 5}}), Poly({{3.25, 4.5}, {4.5, 2}, {2, 2}})}},
      {6, 10, 0, {Poly({{0, 0}, {10, 0}, {10, 7}, {4, 4}, {7, 10}, {0, 10}})}},
      {7, 10, 0, {Poly({{10, 5}, {10, 10}, {5, 10}})}},
      {11, 10, 0, {Poly({{10, 5}, {10, 10}, {5, 10}})}},
      {8,
       10,
       0,
       {Poly({{0, 0}, {10, 0}, {10, 5}, {0, 5}}), Poly({{0, 5}, {5, 5}, {5, 10}, {0, 10}}),
        Poly({{10, 5}, {5, 10}, {5, 5}})}},
      {9, 10, 0, {full10, Poly({{3, 9}, {9, 9}, {9, 3}, {3, 3}})}},
      // Shape 9: inner floored from a cell of 8 on; outer steps 1, 2 below 4 and 6.
      {9,
       21,
       0,
       {Poly({{0, 0}, {21, 0}, {21, 21}, {0, 21}}), Poly({{7, 19}, {19, 19}, {19, 7}, {7, 7}})}},
      {9, 8, 0, {Poly({{0, 0}, {8, 0}, {8, 8}, {0, 8}}), Poly({{2, 7}, {7, 7}, {7, 2}, {2, 2}})}},
      {9,
       7,
       0,
       {Poly({{0, 0}, {7, 0}, {7, 7}, {0, 7}}),
        Poly({{2, 6.02}, {6.02, 6.02}, {6.02, 2}, {2, 2}})}},
      {9,
       5,
       0,
       {Poly({{0, 0}, {5, 0}, {5, 5}, {0, 5}}), Poly({{2, 4.3}, {4.3, 4.3}, {4.3, 2}, {2, 2}})}},
      {9,
       3,
       0,
       {Poly({{0, 0}, {3, 0}, {3, 3}, {0, 3}}),
        Poly({{1, 2.58}, {2.58, 2.58}, {2.58, 1}, {1, 1}})}},
      {10, 10, 0, {full10, Circle(3.6, 3.6, 5.2, true)}},
      {12, 10, 0, {full10, Poly({{2.5, 6.25}, {6.25, 10}, {10, 6.25}, {6.25, 2.5}})}},
      {13, 10, 0, {Circle(4, 4, 12)}},
      {13, 10, 1, {}},
      {13, 10, 2, {}},
      {13, 10, 3, {}},
      {-1, 10, 0, {}},
  };
  for (const auto& c : cases) {
    Recorder r;
    Graphics g(r, {0, 0, c.cell, 0});
    RenderCenterShape(g, c.index, c.cell, c.position);
    EXPECT_TRUE(ShapesMatch(r.shapes, c.want, kTol))
        << "center " << c.index << " cell " << c.cell << " position " << c.position;
  }
}

// Drawn without inversion every shape runs clockwise on screen (positive area with y down),
// in every rotation; an inverted polygon runs the other way.
TEST(ShapeCatalogueTest, WindingIsClockwiseUnlessInverted) {
  // Adds up the cross products of neighbouring points, which is twice the signed area; the
  // remainder closes the outline from the last point to the first. (0, 0), (1, 0), (1, 1) gives 0
  // + 1 + 0 = 1, so it runs clockwise.
  const auto clockwise = [](std::span<const Point> p) {
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      const Point& u = p[i];
      const Point& v = p[(i + 1) % p.size()];
      a += u.X * v.Y - v.X * u.Y;
    }
    return a > 0;
  };
  for (int rotation = 0; rotation < 4; ++rotation) {
    const Transform t{30, 40, 21, rotation};
    // 4 outer and 14 centre indices cover both catalogues, since higher ones wrap.
    for (int64_t index = 0; index < 4; ++index) {
      Recorder r;
      Graphics g(r, t);
      RenderOuterShape(g, index, 21);
      for (const Shape& s : r.shapes) {
        if (s.Type == "polygon") {
          EXPECT_TRUE(clockwise(s.Points)) << "outer " << index;
        }
      }
    }
    for (int64_t index = 0; index < 14; ++index) {
      Recorder r;
      Graphics g(r, t);
      // Position 0 is where shape 13 draws; elsewhere it would leave nothing to look at.
      RenderCenterShape(g, index, 21, 0);
      for (size_t i = 0; i < r.shapes.size(); ++i) {
        // A circle has no winding. This is also why shape 10, which cuts a circle out of its cell,
        // is not among the inverted ones below.
        if (r.shapes[i].Type != "polygon") continue;
        // Shapes 5, 9 and 12 cut their second polygon out of the filled cell.
        const bool inverted = i == 1 && (index == 5 || index == 9 || index == 12);
        EXPECT_EQ(clockwise(r.shapes[i].Points), !inverted)
            << "center " << index << " part " << i << " rotation " << rotation;
      }
    }
  }
}

// A kind of shape is drawn once in cell coordinates and then placed into each cell: that must
// give exactly, bit for bit, what drawing in place through the cell's transform gives, for
// every shape, turn and cell size, and the centre shapes said not to look at the cell's number
// must draw alike in every centre cell.
TEST(ShapeCatalogueTest, PlacingAnUnplacedDrawingEqualsDrawingInPlace) {
  // Comparing bits tells 0.0 from -0.0, which == would take as equal. The transform of b must be
  // all zero, because a placed shape has to carry finished coordinates and no transform still to
  // be applied.
  const auto same = [](const Shape& a, const Shape& b) {
    return a.Type == b.Type && a.Points == b.Points && a.Invert == b.Invert &&
           std::bit_cast<uint64_t>(a.CircleX) == std::bit_cast<uint64_t>(b.CircleX) &&
           std::bit_cast<uint64_t>(a.CircleY) == std::bit_cast<uint64_t>(b.CircleY) &&
           std::bit_cast<uint64_t>(a.CircleSize) == std::bit_cast<uint64_t>(b.CircleSize) &&
           b.Transform.x == 0 && b.Transform.y == 0 && b.Transform.size == 0 &&
           b.Transform.rotation == 0;
  };
  // position matters to centre shapes only; for outer shapes the four positions repeat the same
  // drawing.
  const auto draw = [](Graphics& g, bool outer, int64_t index, double cell, double position) {
    if (outer) {
      RenderOuterShape(g, index, cell);
    } else {
      RenderCenterShape(g, index, cell, position);
    }
  };
  for (const bool outer : {true, false}) {
    // -1 covers negative remainders, while 14 and 15 pass the end of the centre catalogue and wrap
    // to 0 and 1.
    for (int64_t index = -1; index < 16; ++index) {
      // 0 is the cell that icons below size 4 get; the small odd cells fall on different sides of
      // the rounding thresholds.
      for (const double cell : {0.0, 1.0, 3.0, 7.0, 13.0, 42.0, 1000.0}) {
        for (const double position : {0.0, 1.0, 2.0, 3.0}) {
          // Drawn once and then placed for all six rotations below, so PlaceShapes must leave it
          // unchanged.
          std::vector<Shape> drawing;
          Graphics unplaced = Graphics::Unplaced(drawing);
          draw(unplaced, outer, index, cell, position);
          // A shape said not to depend on the position must equal its own drawing at position 0.
          // Were shape 13 reported that way, the size check would fail at position 1, where it
          // draws nothing.
          if (!outer && !CenterShapeDependsOnPosition(index)) {
            std::vector<Shape> first;
            Graphics atFirst = Graphics::Unplaced(first);
            draw(atFirst, outer, index, cell, 0);
            ASSERT_EQ(first.size(), drawing.size()) << "center " << index;
            for (size_t i = 0; i < first.size(); ++i) {
              EXPECT_TRUE(same(first[i], drawing[i])) << "center " << index << " at " << position;
            }
          }
          // 6 acts as 2, and -1 as no turn, so both ways of drawing must reduce the rotation
          // alike.
          for (const int rotation : {0, 1, 2, 3, 6, -1}) {
            // The two offsets differ, so that swapping x and y would show.
            const Transform t{17, 250, cell, rotation};
            Recorder inPlace;
            Graphics g(inPlace, t);
            draw(g, outer, index, cell, position);
            std::vector<Shape> placed;
            PlaceShapes(t, drawing, placed);
            // Must hold before the loop, which uses one index for both lists.
            ASSERT_EQ(placed.size(), inPlace.shapes.size()) << index << " rotation " << rotation;
            for (size_t i = 0; i < placed.size(); ++i) {
              EXPECT_TRUE(same(inPlace.shapes[i], placed[i]))
                  << (outer ? "outer " : "center ") << index << " cell " << cell << " position "
                  << position << " rotation " << rotation << " part " << i << ": "
                  << Describe(placed[i]) << " want " << Describe(inPlace.shapes[i]);
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace quiltmark::engine
