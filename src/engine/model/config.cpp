/*
 * Turns a hue into the five corrected colours an icon is painted with. MakeColorTheme restricts
 * the hue once through RestrictHue and gives every entry the result, so a theme has a single hue;
 * GenerateColorTheme copies that array into a vector.
 */
#include "engine/model/config.hpp"

#include <cmath>

#include "engine/model/unit_interval.hpp"

namespace quiltmark::engine {

ColorConfig DefaultColorConfig() {
  return ColorConfig{};
}

double ColorConfig::RestrictHue(double hue) const {
  const double h = wrapUnit(hue);
  if (Hues.empty()) return h;
  const auto n = static_cast<int64_t>(Hues.size());
  // The factor 0.999 keeps the product below n, and shifts the bounds slightly: with two hues, h =
  // 0.5 gives 0.999 and so entry 0, not 1.
  const double scaled = static_cast<double>(n) * (h * 0.999);
  // Only a NaN hue falls outside [0, n); it takes the first entry instead of reading astray.
  int64_t index = scaled >= 0 && scaled < static_cast<double>(n) ? static_cast<int64_t>(scaled) : 0;
  if (index >= n) index = n - 1;
  return wrapUnit(Hues[static_cast<size_t>(index)] / 360);
}

std::array<Color, 5> MakeColorTheme(double hue, const ColorConfig& config) {
  const double h = config.RestrictHue(hue);
  // Order matters: chooseColors in pipeline.cpp pairs 0 with 4 and 2 with 3, and falls back on 1.
  return {
      NewColorCorrectedHSL(h, config.GrayscaleSaturation,
                           config.GrayscaleLightness.GetLightness(0)),
      NewColorCorrectedHSL(h, config.ColorSaturation, config.ColorLightness.GetLightness(0.5)),
      NewColorCorrectedHSL(h, config.GrayscaleSaturation,
                           config.GrayscaleLightness.GetLightness(1)),
      NewColorCorrectedHSL(h, config.ColorSaturation, config.ColorLightness.GetLightness(1)),
      NewColorCorrectedHSL(h, config.ColorSaturation, config.ColorLightness.GetLightness(0)),
  };
}

std::vector<Color> GenerateColorTheme(double hue, const ColorConfig& config) {
  const std::array<Color, 5> theme = MakeColorTheme(hue, config);
  return {theme.begin(), theme.end()};
}

}  // namespace quiltmark::engine
