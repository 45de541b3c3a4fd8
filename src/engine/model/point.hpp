#pragma once

namespace quiltmark::engine {

// A position in icon pixels (origin top left, x to the right, y downwards), or in a
// cell's own coordinates inside the shape catalogue.
struct Point {
  double X = 0;
  double Y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

}  // namespace quiltmark::engine
