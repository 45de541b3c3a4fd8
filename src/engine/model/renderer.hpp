#pragma once
// The engine's two-operation drawing contract: what the shape catalogue draws into.
#include "engine/model/point.hpp"
#include "engine/model/point_list.hpp"

namespace quiltmark::engine {

class Renderer {
 public:
  virtual ~Renderer();
  virtual void AddCircle(Point topLeft, double size, bool invert) = 0;
  virtual void AddPolygon(PointList&& points) = 0;  // taken over
};

}  // namespace quiltmark::engine
