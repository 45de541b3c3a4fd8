/*
 * Turns a shape index and a cell size into polygons and circles, either placed straight into a
 * renderer or recorded for later placement. The two catalogue functions pick an entry and draw it
 * through the Graphics helpers, which all end in AddPolygon or AddCircle. Those two check
 * unplaced_: when it is set they store cell coordinates as Shape values, otherwise they apply the
 * cell's transform and call the renderer. PlaceShapes later carries a recorded drawing into a
 * cell, so both routes have to apply the same transform to the same corners.
 */
#include "engine/model/shapes.hpp"

#include <array>
#include <cmath>
#include <span>

namespace quiltmark::engine {

namespace {

// Places every corner with the turn fixed, reversed for an inverted polygon.
template <int Quarters>
void placeCorners(const Transform& t, std::span<const Point> points, bool invert,
                  PointList& placed) {
  // For an empty span this wraps round to the largest size_t, but the loop then never runs and the
  // value goes unused.
  const size_t last = points.size() - 1;
  for (size_t i = 0; i < points.size(); ++i) {
    // Corners have no extent, hence the zero width and height. With four corners and invert set,
    // corner 0 lands in slot 3 and corner 3 in slot 0, which reverses the winding.
    placed[invert ? last - i : i] =
        t.TransformIconPointTurned<Quarters>(points[i].X, points[i].Y, 0, 0);
  }
}

}  // namespace

namespace {

// Every corner placed by the cell's turn, which differs from cell to cell in no pattern a
// branch predictor keeps up with: it is chosen once per polygon, not once per corner.
void placePolygon(const Transform& t, std::span<const Point> points, bool invert,
                  PointList& placed) {
  switch (t.rotation % 4) {
    case 1:
      placeCorners<1>(t, points, invert, placed);
      break;
    case 2:
      placeCorners<2>(t, points, invert, placed);
      break;
    case 3:
      placeCorners<3>(t, points, invert, placed);
      break;
    default:
      placeCorners<0>(t, points, invert, placed);
      break;
  }
}

}  // namespace

void Graphics::AddPolygon(std::span<const Point> points, bool invert) {
  if (unplaced_ != nullptr) {
    // The list starts with its points unset, so the loop below has to fill each slot. The reversal
    // is done here, at recording time.
    Shape& shape = unplaced_->emplace_back(kPolygonType, points.size(), PointList::ForOverwrite{});
    const size_t last = points.size() - 1;
    for (size_t i = 0; i < points.size(); ++i) shape.Points[invert ? last - i : i] = points[i];
    return;
  }
  // Made once at its final length; the renderer takes it over.
  PointList placed(points.size(), PointList::ForOverwrite{});
  placePolygon(currentTransform, points, invert, placed);
  renderer->AddPolygon(std::move(placed));
}

void Graphics::AddCircle(double x, double y, double size, bool invert) {
  if (unplaced_ != nullptr) {
    unplaced_->emplace_back(kCircleType, Point{x, y}, size, invert);
    return;
  }
  // The size goes in as the box's width and height because a turn makes a different corner of the
  // box the top-left one.
  renderer->AddCircle(currentTransform.TransformIconPoint(x, y, size, size), size, invert);
}

namespace {

// The drawing must not be a view of out itself: appending can reallocate out and leave the span
// dangling.
template <int Quarters>
void placeTurned(const Transform& t, std::span<const Shape> drawing, std::vector<Shape>& out) {
  for (const Shape& shape : drawing) {
    if (shape.Type == kCircleType) {
      // The circle's box turns with the cell: its top-left corner is the turned box's.
      const double size = shape.CircleSize;
      out.emplace_back(
          kCircleType,
          t.TransformIconPointTurned<Quarters>(shape.CircleX, shape.CircleY, size, size), size,
          shape.Invert);
      continue;
    }
    const PointList& corners = shape.Points;
    // Corners are copied in recorded order; an inverted polygon was already reversed when
    // recorded, and reversing again would undo it.
    Shape& placed = out.emplace_back(kPolygonType, corners.size(), PointList::ForOverwrite{});
    for (size_t i = 0; i < corners.size(); ++i) {
      placed.Points[i] = t.TransformIconPointTurned<Quarters>(corners[i].X, corners[i].Y, 0, 0);
    }
  }
}

}  // namespace

void PlaceShapes(const Transform& t, std::span<const Shape> drawing, std::vector<Shape>& out) {
  // The turn is chosen once for the cell, as the placement of a single polygon does.
  switch (t.rotation % 4) {
    case 1:
      placeTurned<1>(t, drawing, out);
      break;
    case 2:
      placeTurned<2>(t, drawing, out);
      break;
    case 3:
      placeTurned<3>(t, drawing, out);
      break;
    default:
      placeTurned<0>(t, drawing, out);
      break;
  }
}

void Graphics::AddRectangle(double x, double y, double w, double h, bool invert) {
  // Clockwise on screen from the top left, since y runs downwards.
  const std::array<Point, 4> corners = {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
  AddPolygon(corners, invert);
}

void Graphics::AddTriangle(double x, double y, double w, double h, int r, bool invert) {
  // Without this check the selection below would still yield a triangle: r = 5 would draw the same
  // one as r = 3.
  if (r < 0 || r > 3) return;
  const std::array<Point, 4> corners = {{{x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}}};
  // The other three corners in their order: those before r, then those after it.
  const std::array<Point, 3> kept = {corners[r == 0 ? 1 : 0], corners[r <= 1 ? 2 : 1],
                                     corners[r <= 2 ? 3 : 2]};
  AddPolygon(kept, invert);
}

void Graphics::AddRhombus(double x, double y, double w, double h, bool invert) {
  const double hw = w * 0.5;
  const double hh = h * 0.5;
  const std::array<Point, 4> corners = {
      {{x + hw, y}, {x + w, y + hh}, {x + hw, y + h}, {x, y + hh}}};
  AddPolygon(corners, invert);
}

void RenderOuterShape(Graphics& g, int64_t shapeIndex, double cell) {
  switch (OuterShapeNumber(shapeIndex)) {
    case 0:
      g.AddTriangle(0, 0, cell, cell, 0);
      break;
    case 1:
      g.AddTriangle(0, cell * 0.5, cell, cell * 0.5, 0);
      break;
    case 2:
      g.AddRhombus(0, 0, cell, cell);
      break;
    case 3: {
      // The nearest double to one sixth, used as a product rather than a division by 6.
      const double m = cell * 0.16666666666666666;
      // The circle is centred and about two thirds of the cell wide: a cell of 60 gives a margin
      // of 10 and a size of 40.
      g.AddCircle(m, m, cell - (cell * 0.16666666666666666 + m));
      break;
    }
    default:
      break;
  }
}

void RenderCenterShape(Graphics& g, int64_t shapeIndex, double cell, double positionIndex) {
  switch (CenterShapeNumber(shapeIndex)) {
    case 0: {
      // Cuts off the bottom-right corner: with a cell of 100, k is 42 and the cut runs from (100,
      // 16) to (58, 100).
      const double k = cell * 0.42;
      const std::array<Point, 5> pts = {
          {{0, 0}, {cell, 0}, {cell, cell - 2 * k}, {cell - k, cell}, {0, cell}}};
      g.AddPolygon(pts);
      break;
    }
    case 1: {
      const double w = std::floor(cell * 0.5);
      const double h = std::floor(cell * 0.8);
      // Starting at cell - w keeps the triangle flush with the right edge however much the floor
      // took off w.
      g.AddTriangle(cell - w, 0, w, h, 2);
      break;
    }
    case 2: {
      const double w = std::floor(cell / 3);
      g.AddRectangle(w, w, cell - w, cell - w);
      break;
    }
    case 3: {
      // The right and bottom margin. Above 1 it is rounded down, between 0.5 and 1 it becomes 1,
      // and at 0.5 or less it stays fractional. A cell of 25 gives inner 2 and outer 6, so a
      // square of 17 from 6 to 23.
      double inner = cell * 0.1;
      if (inner > 1) {
        inner = std::floor(inner);
      } else if (inner > 0.5) {
        inner = 1;
      }
      const double outer = cell < 6 ? 1 : cell < 8 ? 2 : std::floor(cell * 0.25);
      g.AddRectangle(outer, outer, cell - inner - outer, cell - inner - outer);
      break;
    }
    case 4: {
      const double m = std::floor(cell * 0.15);
      const double w = std::floor(cell * 0.5);
      // With a cell of 25, m is 3 and w is 12, so the circle spans 10 to 22 and leaves 3 at the
      // right and bottom.
      g.AddCircle(cell - w - m, cell - w - m, w);
      break;
    }
    case 5: {
      const double inner = cell * 0.1;
      double outer = inner * 4;
      if (outer > 3) outer = std::floor(outer);
      g.AddRectangle(0, 0, cell, cell);
      const std::array<Point, 3> pts = {{{outer, outer},
                                         {cell - inner, outer},
                                         {outer + (cell - outer - inner) * 0.5, cell - inner}}};
      // Inverted, so it winds against the square drawn before it; under a nonzero fill the two
      // cancel and leave a hole.
      g.AddPolygon(pts, true);
      break;
    }
    case 6: {
      const std::array<Point, 6> pts = {{{0, 0},
                                         {cell, 0},
                                         {cell, cell * 0.7},
                                         {cell * 0.4, cell * 0.4},
                                         {cell * 0.7, cell},
                                         {0, cell}}};
      g.AddPolygon(pts);
      break;
    }
    case 7:
    case 11:
      g.AddTriangle(cell * 0.5, cell * 0.5, cell * 0.5, cell * 0.5, 3);
      break;
    // Together these fill three quarters of the cell and half of the bottom-right one, whose own
    // bottom-right corner is left out.
    case 8:
      g.AddRectangle(0, 0, cell, cell * 0.5);
      g.AddRectangle(0, cell * 0.5, cell * 0.5, cell * 0.5);
      g.AddTriangle(cell * 0.5, cell * 0.5, cell * 0.5, cell * 0.5, 1);
      break;
    case 9: {
      // With a cell of 30, inner is 4 and outer is 10, so the inverted square is 16 wide and spans
      // 10 to 26.
      double inner = cell * 0.14;
      if (cell >= 8) inner = std::floor(inner);
      const double outer = cell < 4 ? 1 : cell < 6 ? 2 : std::floor(cell * 0.35);
      g.AddRectangle(0, 0, cell, cell);
      g.AddRectangle(outer, outer, cell - outer - inner, cell - outer - inner, true);
      break;
    }
    case 10: {
      const double inner = cell * 0.12;
      const double outer = inner * 3;
      g.AddRectangle(0, 0, cell, cell);
      g.AddCircle(outer, outer, cell - inner - outer, true);
      break;
    }
    case 12: {
      const double m = cell * 0.25;
      g.AddRectangle(0, 0, cell, cell);
      // The rhombus's box runs from m to the cell's far edges, so its right and bottom tips touch
      // them.
      g.AddRhombus(m, m, cell - m, cell - m, true);
      break;
    }
    case 13:
      // One circle centred on the icon, spanning the whole centre block. The only shape that
      // looks at the cell's number: see CenterShapeDependsOnPosition.
      if (positionIndex == 0) {
        // With a cell of 100 the circle spans 40 to 160, centred on (100, 100), the cell's
        // bottom-right corner, and so reaches beyond the cell.
        const double m = cell * 0.4;
        const double w = cell * 1.2;
        g.AddCircle(m, m, w);
      }
      break;
    default:
      break;
  }
}

// Has to stay in step with RenderCenterShape: a drawing recorded once holds the result of a single
// positionIndex, so another entry that reads it must be named here too.
bool CenterShapeDependsOnPosition(int64_t shapeIndex) {
  return CenterShapeNumber(shapeIndex) == 13;
}

}  // namespace quiltmark::engine
