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

// The defaults of the settings and limits: those of Config, and of the engine and the tool,
// which take them from here.
namespace defaults {
inline constexpr double kColorSaturation = 0.5;
inline constexpr double kGrayscaleSaturation = 0.0;
inline constexpr LightnessRange kColorLightness{0.4, 0.8};
inline constexpr LightnessRange kGrayscaleLightness{0.3, 0.9};
inline constexpr double kPadding = 0.08;
inline constexpr int64_t kPNGSupersampling = 8;
inline constexpr int64_t kMaxIconSize = 4096;
inline constexpr int64_t kMaxInputLength = 1048576;  // bytes
inline constexpr int64_t kMaxComplexity = 100;
inline constexpr int64_t kCacheSize = 1000;  // icons, for NewGenerator
}  // namespace defaults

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

  // The first broken rule, or no error: a plain error for a value out of its range (NaN
  // included), ErrInvalidInput ("background_color") for a colour that is not #rgb or #rrggbb.
  Status Validate() const;
};

QUILTMARK_API Config DefaultConfig();

}  // namespace quiltmark
