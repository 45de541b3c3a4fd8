#pragma once
// The rasteriser's first stage: each recorded command made ready for the row routines, as a
// rectangle, a circle or a fan of triangles whose edges keep their differences.
// Internal to src/renderer/png/raster/png_raster.cpp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "renderer/png/raster/png_raster_sums.hpp"

namespace quiltmark::renderer::raster {
namespace {

// std::floor and std::ceil without a library call on the common range.
inline double fastFloor(double v) {
  if (v > -4.0e15 && v < 4.0e15) {
    const double t = static_cast<double>(static_cast<int64_t>(v));
    return t > v ? t - 1 : t;
  }
  return std::floor(v);
}
inline double fastCeil(double v) {
  return -fastFloor(-v);
}

// An edge from U to V with its differences kept, so that a row's crossing only does the
// remaining steps of U.x + (y − U.y) · (V.x − U.x) ÷ (V.y − U.y).
struct Edge {
  Point U;
  double dx = 0, dy = 0;
  bool flat = false;  // U.y = V.y: the crossing is U.x
};

// A triangle with its vertices sorted top (T), middle (M), bottom (B).
struct Triangle {
  Edge TB, TM, MB;
  double midY = 0;
  double minY = 0, maxY = 0;
};

// A recorded command made ready for painting: its geometry in the form the row routines use.
struct PreparedShape {
  enum Kind : uint8_t { kSkip, kFan, kRect, kCircle };
  Kind kind = kSkip;
  uint32_t firstTriangle = 0;
  uint32_t triangleCount = 0;
  // Rectangle: columns floor(x1)..ceil(x2)-1 and rows floor(y1)..ceil(y2)-1.
  double rectX0 = 0, rectX1 = 0, rectY0 = 0, rectY1 = 0;
  double cx = 0, cy = 0, r = 0;
  int64_t bboxMinY = 0, bboxMaxY = 0;
  Acc color{};
  uint64_t colorKey = 0;  // the colour as one number, to compare runs' colours
  RunSteps steps;
  // The steps of the colour less the background's: a run of them over a row already summed as
  // background gives the sums of the colour there.
  RunSteps over;
};

// The clip of rounded corners made ready: the corner radius in samples (0: no clip), the width
// of a supersampled row, and the first inside column of the last row that met a corner (-1
// before one), from which the next row's is found.
struct CornerClip {
  double r = 0;
  int64_t width = 0;
  int64_t lastFirst = -1;
};

// Where the edge from u to v crosses row y.
inline double crossing(const Edge& e, double y) {
  if (e.flat) return e.U.X;
  return e.U.X + (y - e.U.Y) * e.dx / e.dy;
}

Edge makeEdge(Point u, Point v) {
  return Edge{u, v.X - u.X, v.Y - u.Y, u.Y == v.Y};
}

Triangle makeTriangle(Point p1, Point p2, Point p3) {
  Triangle t;
  t.minY = std::min({p1.Y, p2.Y, p3.Y});
  t.maxY = std::max({p1.Y, p2.Y, p3.Y});
  if (p1.Y > p2.Y) std::swap(p1, p2);
  if (p3.Y < p1.Y) std::swap(p1, p3);
  if (!(p3.Y < p2.Y)) std::swap(p2, p3);
  // Now p1 is the top vertex, p3 the middle one and p2 the bottom one.
  t.TB = makeEdge(p1, p2);
  t.TM = makeEdge(p1, p3);
  t.MB = makeEdge(p3, p2);
  t.midY = p3.Y;
  return t;
}

// Four points with exactly two distinct x values and two distinct y values.
bool isRectangle(const std::vector<Point>& pts) {
  if (pts.size() != 4) return false;
  auto distinct = [&](auto get) {
    double seen[4];
    int n = 0;
    for (const Point& p : pts) {
      const double v = get(p);
      bool dup = false;
      for (int i = 0; i < n; ++i) dup = dup || seen[i] == v;
      if (!dup) seen[n++] = v;
    }
    return n;
  };
  return distinct([](const Point& p) { return p.X; }) == 2 &&
         distinct([](const Point& p) { return p.Y; }) == 2;
}

void getBoundsFloat(const std::vector<Point>& pts, double& minX, double& minY, double& maxX,
                    double& maxY) {
  minX = maxX = pts[0].X;
  minY = maxY = pts[0].Y;
  for (const Point& p : pts) {
    if (p.X < minX) minX = p.X;
    if (p.X > maxX) maxX = p.X;
    if (p.Y < minY) minY = p.Y;
    if (p.Y > maxY) maxY = p.Y;
  }
}

// Prepares every recorded command, in order, over the background `bg`; a polygon's triangles go
// to `triangles`. Gives the clip, of the last clip command, for rows `width` samples wide.
CornerClip prepareShapes(const std::vector<ShapeCommand>& shapes, const RunSteps& bg,
                         std::vector<PreparedShape>& prepared, std::vector<Triangle>& triangles,
                         int64_t width) {
  CornerClip clip;
  clip.width = width;
  prepared.clear();
  triangles.clear();
  for (const ShapeCommand& cmd : shapes) {
    PreparedShape p;
    p.bboxMinY = cmd.BBox.MinY;
    p.bboxMaxY = cmd.BBox.MaxY;
    p.color = toAcc(cmd.Color);
    std::memcpy(&p.colorKey, &p.color, sizeof p.color);
    p.steps = runSteps(p.color);
    // The steps are multiples of the colour, so those of the difference are the differences.
    for (int k = 0; k <= kSamplesTaken; ++k) {
      p.over.enter[k] = p.steps.enter[k] - bg.enter[k];
      p.over.leave[k] = p.steps.leave[k] - bg.leave[k];
      p.over.within[k] = p.steps.within[k] - bg.within[k];
    }
    if (cmd.Type == "polygon") {
      const auto& pts = cmd.Points;
      if (pts.size() == 4 && isRectangle(pts)) {
        double x1, y1, x2, y2;
        getBoundsFloat(pts, x1, y1, x2, y2);
        p.kind = PreparedShape::kRect;
        p.rectX0 = std::floor(x1);
        p.rectX1 = std::ceil(x2) - 1;
        p.rectY0 = std::floor(y1);
        p.rectY1 = std::ceil(y2);
      } else {
        // A fan from the first point; polygons are taken as convex.
        p.kind = PreparedShape::kFan;
        p.firstTriangle = static_cast<uint32_t>(triangles.size());
        for (size_t i = 1; i + 1 < pts.size(); ++i) {
          triangles.push_back(makeTriangle(pts[0], pts[i], pts[i + 1]));
        }
        p.triangleCount = static_cast<uint32_t>(triangles.size()) - p.firstTriangle;
      }
    } else if (cmd.Type == "circle") {
      p.kind = PreparedShape::kCircle;
      p.cx = cmd.Center.X;
      p.cy = cmd.Center.Y;
      p.r = cmd.Size;
    } else if (cmd.Type == "clip") {
      // Held within the square, and off for NaN; painted by no row routine.
      const double half = static_cast<double>(width) / 2;
      clip.r = cmd.Size > 0 ? std::min(cmd.Size, half) : 0;
    }
    prepared.push_back(p);
  }
  return clip;
}

}  // namespace
}  // namespace quiltmark::renderer::raster
