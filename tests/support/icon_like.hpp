#pragma once
// Icon-like drawings for the PNG renderer's tests and benchmarks: a padded 4 × 4 grid of cells
// in three colour groups, with the kinds of shapes the engine draws (triangles, squares,
// diamonds, circles, inverted shapes cutting holes), at any size.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "renderer/png/png.hpp"

namespace quiltmark::renderer::testing {

enum class Background { None, Opaque, Translucent };

inline void SetIconBackground(PNGRenderer& r, Background bg) {
  if (bg == Background::Opaque) r.SetBackground("#f0e8e0", 1);
  if (bg == Background::Translucent) r.SetBackground("#20406080", 0.6);
}

// The cells of an icon of `size` pixels, 8 % padding around them, as the engine lays them out.
struct IconGrid {
  explicit IconGrid(int64_t size) : pad(double(size) * 0.08), cell((double(size) - 2 * pad) / 4) {}

  // The point (x, y) of a cell, 0 to 1 across it, in icon pixels.
  Point At(int cx, int cy, double x, double y) const {
    return Point{pad + (cx + x) * cell, pad + (cy + y) * cell};
  }
  // A polygon given in a cell's own coordinates, turned by `rot` quarter turns, drawn into the
  // cell (cx, cy); `reverse` draws its points in the other order.
  void Place(PNGRenderer& r, int cx, int cy, int rot, std::vector<Point> pts,
             bool reverse = false) const {
    for (Point& p : pts) {
      for (int k = 0; k < rot; ++k) p = Point{1 - p.Y, p.X};
      p = At(cx, cy, p.X, p.Y);
    }
    if (reverse) std::reverse(pts.begin(), pts.end());
    r.AddPolygon(pts);
  }

  double pad;
  double cell;
};

// Triangles in the side cells, squares with circular holes in the corners and diamonds with
// circles in the middle, over a background of the given kind. `variant` turns the shapes and
// changes the colours.
inline void DrawIconLike(PNGRenderer& r, int64_t size, Background bg, int variant) {
  SetIconBackground(r, bg);
  const IconGrid grid(size);
  static const char* const kColors[][3] = {{"#4a7fc1", "#2d4d73", "#a3c4eb"},
                                           {"#c14a7f", "#732d4d", "#ebc4a3c0"},
                                           {"#7fc14a", "#4d732d", "#c4eba3"}};
  const auto& colors = kColors[variant % 3];
  r.BeginShape(colors[0]);
  const int sides[8][2] = {{1, 0}, {2, 0}, {3, 1}, {3, 2}, {2, 3}, {1, 3}, {0, 2}, {0, 1}};
  for (int i = 0; i < 8; ++i) {
    const int rot = (i / 2 + variant) % 4;
    grid.Place(r, sides[i][0], sides[i][1], rot, {{0, 0}, {1, 0}, {0, 1}});
    grid.Place(r, sides[i][0], sides[i][1], rot, {{0.5, 0.5}, {1, 0.5}, {1, 1}});
  }
  r.BeginShape(colors[1]);
  const int corners[4][2] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
  for (int i = 0; i < 4; ++i) {
    grid.Place(r, corners[i][0], corners[i][1], i, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    r.AddCircle(grid.At(corners[i][0], corners[i][1], 0.25, 0.25), grid.cell * 0.5, true);
  }
  r.BeginShape(colors[2]);
  const int centre[4][2] = {{1, 1}, {2, 1}, {2, 2}, {1, 2}};
  for (int i = 0; i < 4; ++i) {
    grid.Place(r, centre[i][0], centre[i][1], i, {{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}});
    r.AddCircle(grid.At(centre[i][0], centre[i][1], 0.3, 0.3), grid.cell * 0.4, false);
  }
}

}  // namespace quiltmark::renderer::testing
