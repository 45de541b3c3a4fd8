#pragma once
// The library's configuration: appearance settings and limits in the caller's terms.
#include <cstdint>
#include <string>
#include <vector>

#include "quiltmark/defaults.hpp"
#include "quiltmark/errors.hpp"
#include "quiltmark/export.hpp"

namespace quiltmark {

struct QUILTMARK_API Config {
  double ColorSaturation = defaults::kColorSaturation;
  double GrayscaleSaturation = defaults::kGrayscaleSaturation;
  LightnessRange ColorLightnessRange = defaults::kColorLightness;
  LightnessRange GrayscaleLightnessRange = defaults::kGrayscaleLightness;
  std::vector<double> HueRestrictions;                     // degrees; empty: any hue
  double Padding = defaults::kPadding;                     // fraction of the size, 0 to 0.5
  std::string BackgroundColor;                             // empty: none; else #rgb or #rrggbb
  int64_t PNGSupersampling = defaults::kPNGSupersampling;  // checked to lie in [1, 16]; the
                                                           // renderer's factor is this default
  int64_t MaxIconSize = 0;     // 0: defaults::kMaxIconSize; negative: no limit
  int64_t MaxInputLength = 0;  // 0: defaults::kMaxInputLength; negative: no limit
  int64_t MaxComplexity = 0;   // 0: defaults::kMaxComplexity; negative: no check
  // Corner radius of the picture's clip, a fraction of the size from 0 to 0.5: 0 is the square
  // (no clip), 0.5 a circle. Last, so that the fields before it keep their offsets.
  double Radius = defaults::kRadius;

  // The first broken rule, or no error: a plain error for a value out of its range (NaN
  // included), ErrInvalidInput ("background_color") for a colour that is not #rgb or #rrggbb.
  Status Validate() const;
};

QUILTMARK_API Config DefaultConfig();

}  // namespace quiltmark
