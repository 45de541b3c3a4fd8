#pragma once
// Placement of one grid cell: where and how turned its shapes go in the icon.
#include "engine/model/point.hpp"

namespace quiltmark::engine {

struct Transform {
  double x = 0;
  double y = 0;
  double size = 0;
  int rotation = 0;  // quarter turns clockwise; only its remainder modulo 4 matters

  // Icon coordinates of the top-left corner of the cell-space box (x, y, w, h) after the
  // cell's rotation and translation. Inline: every corner of every shape passes through it.
  Point TransformIconPoint(double px, double py, double w, double h) const {
    // A negative remainder falls through to the unrotated case.
    switch (rotation % 4) {
      case 1:
        return TransformIconPointTurned<1>(px, py, w, h);
      case 2:
        return TransformIconPointTurned<2>(px, py, w, h);
      case 3:
        return TransformIconPointTurned<3>(px, py, w, h);
      default:
        return TransformIconPointTurned<0>(px, py, w, h);
    }
  }

  // The same for a known number of quarter turns (0 to 3), so that a caller placing many
  // points chooses the case once rather than once per point.
  template <int Quarters>
  Point TransformIconPointTurned(double px, double py, double w, double h) const {
    const double right = x + size;
    const double bottom = y + size;
    if constexpr (Quarters == 1) {
      return {right - py - h, y + px};
    } else if constexpr (Quarters == 2) {
      return {right - px - w, bottom - py - h};
    } else if constexpr (Quarters == 3) {
      return {x + py, bottom - px - w};
    } else {
      return {x + px, y + py};
    }
  }
};

}  // namespace quiltmark::engine
