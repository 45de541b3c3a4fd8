#include "engine/transform.hpp"

namespace quiltmark::engine {

Point Transform::TransformIconPoint(double px, double py, double w, double h) const {
  const double right = x + size;
  const double bottom = y + size;
  // A negative remainder falls through to the unrotated case.
  switch (rotation % 4) {
    case 1:
      return {right - py - h, y + px};
    case 2:
      return {right - px - w, bottom - py - h};
    case 3:
      return {x + py, bottom - px - w};
    default:
      return {x + px, y + py};
  }
}

}  // namespace quiltmark::engine
