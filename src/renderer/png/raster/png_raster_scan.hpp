#pragma once
// The rasteriser's second stage: the column runs each shape covers in the counted rows of a
// band. Internal to src/renderer/png/raster/png_raster.cpp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "renderer/png/raster/png_raster_shapes.hpp"

namespace quiltmark::renderer::raster {
namespace {

// Half-open column run [a, b) of one shape in one supersampled row.
struct Span {
  int64_t a, b;
  uint32_t shape;
  uint64_t colorKey;
};

// Inclusive sample columns [lo, hi] clipped to the row; false when empty (or NaN).
inline bool clipColumns(double lo, double hi, int64_t width, int64_t& a, int64_t& b) {
  if (!(lo <= hi)) return false;
  if (lo < 0) lo = 0;
  const double last = static_cast<double>(width - 1);
  if (hi > last) hi = last;
  if (!(lo <= hi)) return false;
  a = static_cast<int64_t>(lo);
  b = static_cast<int64_t>(hi) + 1;
  return true;
}

// The columns [a, b) of samples from ⌊xl⌋ to ⌊xr⌋ inclusive within the row, for xl ≤ xr;
// false when none is (or either is NaN). Gives what clipColumns(⌊xl⌋, ⌊xr⌋, …) gives: the
// bounds are held to the row before ⌊ ⌋ is taken, which then is a conversion, since ⌊ ⌋ of a
// value held to integer bounds is ⌊ ⌋ held to them.
inline bool floorColumns(double xl, double xr, int64_t width, int64_t& a, int64_t& b) {
  if (!(xl <= xr) || xr < 0) return false;
  const double last = static_cast<double>(width - 1);
  if (xl >= last + 1) return false;
  a = xl < 0 ? 0 : static_cast<int64_t>(xl);
  b = (xr > last ? width - 1 : static_cast<int64_t>(xr)) + 1;
  return true;
}

// Appends a run, joining it to the previous run when that has the same colour and touches it:
// painting two such runs one after the other is painting their union. A fan's triangles, and
// the shapes of one colour group, often meet in a row.
inline void pushSpan(std::vector<Span>& spans, int64_t a, int64_t b, uint32_t shape,
                     uint64_t colorKey) {
  if (!spans.empty()) {
    Span& last = spans.back();
    if (last.colorKey == colorKey && a <= last.b && b >= last.a) {
      last.a = std::min(last.a, a);
      last.b = std::max(last.b, b);
      return;
    }
  }
  spans.push_back({a, b, shape, colorKey});
}

// The shape routines below paint the counted rows of one band, rows firstRow + j for
// j = 0 … kSamplesTaken − 1, each into its own run list; a shape's rows come one after the
// other so that their independent steps overlap.
using RowSpans = std::vector<Span>[kSamplesTaken];

inline void fillTriangleForRowRange(const Triangle& t, int64_t firstRow, int64_t width,
                                    RowSpans& spans, uint32_t shape, uint64_t key) {
  for (int j = 0; j < kSamplesTaken; ++j) {
    const double y = static_cast<double>(firstRow + j);
    if (!(y >= t.minY && y <= t.maxY)) continue;
    const double xLong = crossing(t.TB, y);
    const double xShort = y < t.midY ? crossing(t.TM, y) : crossing(t.MB, y);
    const double xl = std::min(xLong, xShort);
    const double xr = std::max(xLong, xShort);
    int64_t a, b;
    if (floorColumns(xl, xr, width, a, b)) {
      pushSpan(spans[j], a, b, shape, key);
    }
  }
}

inline void fillRectForRowRange(const PreparedShape& p, int64_t firstRow, int64_t width,
                                RowSpans& spans, uint32_t shape) {
  int64_t a, b;
  if (!clipColumns(p.rectX0, p.rectX1, width, a, b)) return;
  for (int j = 0; j < kSamplesTaken; ++j) {
    const double y = static_cast<double>(firstRow + j);
    if (y >= p.rectY0 && y < p.rectY1) pushSpan(spans[j], a, b, shape, p.colorKey);
  }
}

inline void renderPolygonForRowPair(const PreparedShape& p, const std::vector<Triangle>& triangles,
                                    int64_t firstRow, int64_t width, RowSpans& spans,
                                    uint32_t shape) {
  if (p.kind == PreparedShape::kRect) {
    fillRectForRowRange(p, firstRow, width, spans, shape);
    return;
  }
  for (uint32_t i = 0; i < p.triangleCount; ++i) {
    fillTriangleForRowRange(triangles[p.firstTriangle + i], firstRow, width, spans, shape,
                            p.colorKey);
  }
}

// The samples of each row with (x − cx)² + dy² ≤ r² inside the search span. Along a row that
// test holds on one run of columns (every rounding involved is monotonic), so the run is found
// by trimming the search span from both ends.
inline void renderCircleForRowPair(const PreparedShape& p, int64_t firstRow, int64_t width,
                                   RowSpans& spans, uint32_t shape) {
  const double r2 = p.r * p.r;
  for (int j = 0; j < kSamplesTaken; ++j) {
    const double dy = static_cast<double>(firstRow + j) - p.cy;
    if (dy * dy > r2) continue;
    const double dx = std::sqrt(r2 - dy * dy);
    int64_t a, b;
    if (!clipColumns(fastFloor(p.cx - dx), fastCeil(p.cx + dx), width, a, b)) continue;
    auto inside = [&](int64_t x) {
      const double ox = static_cast<double>(x) - p.cx;
      return ox * ox + dy * dy <= r2;
    };
    while (a < b && !inside(a)) ++a;
    while (b > a && !inside(b - 1)) --b;
    if (a < b) pushSpan(spans[j], a, b, shape, p.colorKey);
  }
}

}  // namespace
}  // namespace quiltmark::renderer::raster
