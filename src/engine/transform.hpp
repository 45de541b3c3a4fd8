#pragma once
// Placement of one grid cell and the engine's two-operation drawing contract.
#include <vector>

#include "engine/point.hpp"

namespace quiltmark::engine {

struct Transform {
  double x = 0;
  double y = 0;
  double size = 0;
  int rotation = 0;  // quarter turns clockwise; only its remainder modulo 4 matters

  // Icon coordinates of the top-left corner of the cell-space box (x, y, w, h) after the
  // cell's rotation and translation.
  Point TransformIconPoint(double x, double y, double w, double h) const;
};

// What the shape catalogue draws into.
class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void AddCircle(Point topLeft, double size, bool invert) = 0;
  virtual void AddPolygon(std::vector<Point> points) = 0;
};

}  // namespace quiltmark::engine
