#pragma once
// Keeping colour values to the unit interval: by clamping (saturations, lightnesses) and by
// wrapping (hues, which are fractions of a turn).
#include <cmath>

namespace quiltmark::engine {

// v limited to [0, 1]; NaN passes through.
inline double clampUnit(double v) {
  if (v < 0) return 0;
  if (v > 1) return 1;
  return v;
}

// The remainder of v / 1 under truncating division, moved into [0, 1).
inline double wrapUnit(double v) {
  if (v >= 0 && v < 1) return v;  // the usual case, where the remainder is v itself
  double r = std::fmod(v, 1.0);
  if (r < 0) r += 1;
  return r;
}

}  // namespace quiltmark::engine
