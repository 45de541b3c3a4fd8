/*
 * Lets tests state shapes as short literals and compare them with what an icon recorded. Poly and
 * Circle build the expected side, ShapesMatch walks both lists in step, and Describe words the two
 * sides alike when they differ. The result is a GoogleTest assertion result, so the caller can add
 * its own context to the failure.
 */
#pragma once
// Expected polygons and circles written by hand, and the comparison of recorded shapes
// against them with a tolerance (0 for values that are exact in binary).
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "engine/model/icon.hpp"
#include "engine/model/point.hpp"

namespace quiltmark::engine {

inline void PrintTo(const Point& p, std::ostream* os) {
  *os << "(" << p.X << ", " << p.Y << ")";
}

struct ExpectedShape {
  bool circle = false;
  std::vector<Point> points;  // polygon
  // For a circle, x and y are the top left of its box, not its centre, and size is the diameter.
  double x = 0, y = 0, size = 0;
  bool invert = false;  // circle
};

inline ExpectedShape Poly(std::vector<Point> points) {
  return {false, std::move(points), 0, 0, 0, false};
}
inline ExpectedShape Circle(double x, double y, double size, bool invert = false) {
  return {true, {}, x, y, size, invert};
}

inline std::string Describe(const Shape& s) {
  std::ostringstream os;
  // With 17 significant digits two different doubles never print alike, so a mismatch in the last
  // bit is visible.
  os.precision(17);
  os << s.Type;
  if (s.Type == "circle") {
    os << " (" << s.CircleX << ", " << s.CircleY << ") d " << s.CircleSize
       << (s.Invert ? " inverted" : "");
  } else {
    for (const Point& p : s.Points) os << " (" << p.X << ", " << p.Y << ")";
  }
  return os.str();
}

// NaN matches nothing here, not even NaN, whatever the tolerance.
inline bool Near(double a, double b, double tol) {
  return tol == 0 ? a == b : std::fabs(a - b) <= tol;
}

// Every recorded shape matches the expected one at the same place, and there are no others.
inline ::testing::AssertionResult ShapesMatch(std::span<const Shape> got,
                                              const std::vector<ExpectedShape>& want, double tol) {
  if (got.size() != want.size()) {
    auto r = ::testing::AssertionFailure() << got.size() << " shapes, want " << want.size() << ":";
    for (const Shape& s : got) r << "\n  " << Describe(s);
    return r;
  }
  for (size_t i = 0; i < got.size(); ++i) {
    const Shape& s = got[i];
    const ExpectedShape& e = want[i];
    // Transform must be all zero, and the fields of the other kind must be unset too, so stray
    // data in a shape fails.
    bool ok = s.Type == (e.circle ? "circle" : "polygon") && s.Transform.x == 0 &&
              s.Transform.y == 0 && s.Transform.size == 0 && s.Transform.rotation == 0;
    if (e.circle) {
      ok = ok && s.Points.empty() && Near(s.CircleX, e.x, tol) && Near(s.CircleY, e.y, tol) &&
           Near(s.CircleSize, e.size, tol) && s.Invert == e.invert;
    } else {
      ok = ok && !s.Invert && s.CircleX == 0 && s.CircleY == 0 && s.CircleSize == 0 &&
           s.Points.size() == e.points.size();
      // Testing ok first keeps the loop from indexing when the point counts differ. Points are
      // compared in order, so the same outline started from another corner does not match.
      for (size_t k = 0; ok && k < e.points.size(); ++k) {
        ok = Near(s.Points[k].X, e.points[k].X, tol) && Near(s.Points[k].Y, e.points[k].Y, tol);
      }
    }
    if (!ok) {
      ExpectedShape copy = e;
      Shape shown;
      shown.Type = e.circle ? "circle" : "polygon";
      shown.Points = copy.points;
      shown.CircleX = e.x;
      shown.CircleY = e.y;
      shown.CircleSize = e.size;
      shown.Invert = e.invert;
      return ::testing::AssertionFailure()
             << "shape " << i << " is " << Describe(s) << "\n  want " << Describe(shown);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace quiltmark::engine
