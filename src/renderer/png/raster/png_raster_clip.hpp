#pragma once
// The rasteriser's stage after the shapes' runs: the clip of rounded corners, as the columns of
// each row that meets a corner that lie inside the rounded square; the covering stage shows
// nothing outside them. Internal to src/renderer/png/raster/png_raster.cpp.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "renderer/png/raster/png_raster_scan.hpp"

namespace quiltmark::renderer::raster {
namespace {

// Whether any of the rows first … first + count − 1 meets a corner: a row whose distance to the
// nearer edge (top or bottom) is below the radius. The rest are inside the square whole.
inline bool clipTouchesRows(const CornerClip& c, int64_t first, int count) {
  const int64_t nearest = std::min(first, c.width - (first + count - 1));
  return static_cast<double>(nearest) < c.r;
}

// The sample rule, shared by every row: a sample u columns and v rows from the nearer edges
// lies outside when both are below the radius and it is farther than the radius from the
// corner circle's centre (r, r). Taking the distances to the nearer edges, which are exact
// integers, makes the four corners mirror images sample for sample.
inline bool clipInside(double r, double u, double dv2) {
  if (u >= r) return true;
  const double du = r - u;
  return du * du + dv2 <= r * r;
}

// The columns [lo, hi) of row y inside the rounded square. Along a row the inside columns are
// one run, symmetric about the middle, whose first column is the smallest distance u from the
// left edge that the rule takes. It is settled by the rule itself, from the first column of
// the row asked for before (rows come in order, and the first column moves a sample or so from
// one to the next) or, for the first row, from the circle's equation: the start changes how
// many steps are taken, never the answer.
inline void clipColumnsOfRow(CornerClip& c, int64_t y, int64_t& lo, int64_t& hi) {
  lo = 0;
  hi = c.width;
  const double v = static_cast<double>(std::min(y, c.width - y));
  if (v >= c.r) return;
  const double dv = c.r - v;
  const double dv2 = dv * dv;
  const int64_t half = c.width / 2;
  int64_t u = c.lastFirst;
  if (u < 0) {
    const double reach = std::sqrt(std::max(0.0, c.r * c.r - dv2));
    u = static_cast<int64_t>(std::max(0.0, fastCeil(c.r - reach)));
  }
  u = std::min(u, half);
  while (u > 0 && clipInside(c.r, static_cast<double>(u - 1), dv2)) --u;
  while (u <= half && !clipInside(c.r, static_cast<double>(u), dv2)) ++u;
  if (u > half) {
    hi = 0;  // no sample of the row is inside
    return;
  }
  c.lastFirst = u;
  lo = u;
  hi = std::min(c.width, c.width - u + 1);
}

}  // namespace
}  // namespace quiltmark::renderer::raster
