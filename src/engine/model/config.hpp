#pragma once
// The engine's colour and layout settings.
#include <array>
#include <optional>
#include <vector>

#include "engine/model/color.hpp"
#include "engine/model/unit_interval.hpp"
#include "quiltmark/defaults.hpp"
#include "quiltmark/errors.hpp"

namespace quiltmark::engine {

struct LightnessRange {
  double Min = 0;
  double Max = 0;
  // The lightness at position value (clamped to [0, 1]) of the range, clamped to [0, 1].
  double GetLightness(double value) const {
    const double v = clampUnit(value);
    return clampUnit(Min + (Max - Min) * v);
  }
};

// Its defaults are the library's (quiltmark::defaults).
struct ColorConfig {
  double ColorSaturation = defaults::kColorSaturation;
  double GrayscaleSaturation = defaults::kGrayscaleSaturation;
  LightnessRange ColorLightness{defaults::kColorLightness.Min, defaults::kColorLightness.Max};
  LightnessRange GrayscaleLightness{defaults::kGrayscaleLightness.Min,
                                    defaults::kGrayscaleLightness.Max};
  std::vector<double> Hues;  // allowed hues in degrees; empty means any
  std::optional<Color> BackColor;
  double IconPadding = defaults::kPadding;
  // The picture's clip: a square of the whole icon with corners of this radius, a fraction of
  // the size from 0 (no clip) to 0.5 (a circle). The shapes do not depend on it; the renderers
  // draw it.
  double CornerRadius = defaults::kRadius;

  // The hue actually used, in [0, 1).
  double RestrictHue(double hue) const;
  // Every broken rule at once, joined with "; ".
  Status Validate() const;
  // Forces every value into range (clamping, swapping reversed ranges).
  void Normalize();
};

ColorConfig DefaultColorConfig();

// The five theme colours for a hue: darkest grey, middle colour, lightest grey,
// lightest colour, darkest colour.
std::vector<Color> GenerateColorTheme(double hue, const ColorConfig& config);
// The same five, without a heap allocation, for the generation path.
std::array<Color, 5> MakeColorTheme(double hue, const ColorConfig& config);

}  // namespace quiltmark::engine
