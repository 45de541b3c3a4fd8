#pragma once
// An icon-like drawing for the PNG benchmarks: a padded 4 × 4 grid of cells in three colour
// groups with triangles, rectangles, a four-point non-rectangle, circles and inverted shapes,
// as the engine draws them, scaled to any size.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "renderer/png/png.hpp"

namespace quiltmark::bench {

inline void DrawIconLike(renderer::PNGRenderer& r, int64_t size) {
  using renderer::Point;
  const double pad = double(size) * 0.08;
  const double cell = (double(size) - 2 * pad) / 4;
  auto place = [&](int cx, int cy, int rot, std::vector<Point> pts, bool reverse) {
    for (Point& p : pts) {
      for (int k = 0; k < rot; ++k) p = Point{1 - p.Y, p.X};
      p = Point{pad + (cx + p.X) * cell, pad + (cy + p.Y) * cell};
    }
    if (reverse) std::reverse(pts.begin(), pts.end());
    r.AddPolygon(pts);
  };
  r.SetBackground("#f0f0f0", 1);
  // Sides: a triangle and an inverted triangle in each of the eight side cells.
  r.BeginShape("#4a7fc1");
  const int sides[8][2] = {{1, 0}, {2, 0}, {3, 1}, {3, 2}, {2, 3}, {1, 3}, {0, 2}, {0, 1}};
  for (int i = 0; i < 8; ++i) {
    place(sides[i][0], sides[i][1], i / 2, {{0, 0}, {1, 0}, {0, 1}}, false);
    place(sides[i][0], sides[i][1], i / 2, {{0.5, 0.5}, {1, 0.5}, {1, 1}}, false);
  }
  // Corners: squares with a circular hole.
  r.BeginShape("#2d4d73");
  const int corners[4][2] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
  for (int i = 0; i < 4; ++i) {
    place(corners[i][0], corners[i][1], i, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false);
    r.AddCircle({pad + (corners[i][0] + 0.25) * cell, pad + (corners[i][1] + 0.25) * cell},
                cell * 0.5, true);
  }
  // Centre: diamonds and circles.
  r.BeginShape("#a3c4eb");
  const int centre[4][2] = {{1, 1}, {2, 1}, {2, 2}, {1, 2}};
  for (int i = 0; i < 4; ++i) {
    place(centre[i][0], centre[i][1], i, {{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}}, false);
    r.AddCircle({pad + (centre[i][0] + 0.3) * cell, pad + (centre[i][1] + 0.3) * cell}, cell * 0.4,
                false);
  }
}

}  // namespace quiltmark::bench
