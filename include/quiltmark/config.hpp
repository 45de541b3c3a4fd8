#pragma once
// The library's configuration: appearance settings and limits in the caller's terms.
#include <cstdint>
#include <string>
#include <vector>

#include "quiltmark/errors.hpp"
#include "quiltmark/export.hpp"

namespace quiltmark {

struct LightnessRange {
  double Min = 0;
  double Max = 0;
};

struct QUILTMARK_API Config {
  double ColorSaturation = 0.5;
  double GrayscaleSaturation = 0.0;
  LightnessRange ColorLightnessRange{0.4, 0.8};
  LightnessRange GrayscaleLightnessRange{0.3, 0.9};
  std::vector<double> HueRestrictions;  // degrees; empty: any hue
  double Padding = 0.08;                // fraction of the size, 0 to 0.5
  std::string BackgroundColor;          // empty: none; else #rgb or #rrggbb
  int64_t PNGSupersampling = 8;         // checked to lie in [1, 16]; the renderer's factor is fixed
  int64_t MaxIconSize = 0;              // 0: 4096; negative: no limit
  int64_t MaxInputLength = 0;           // 0: 1048576 bytes; negative: no limit
  int64_t MaxComplexity = 0;            // 0: 100; negative: no check

  // The first broken rule, or no error: a plain error for a value out of its range (NaN
  // included), ErrInvalidInput ("background_color") for a colour that is not #rgb or #rrggbb.
  Status Validate() const;
};

QUILTMARK_API Config DefaultConfig();

}  // namespace quiltmark
