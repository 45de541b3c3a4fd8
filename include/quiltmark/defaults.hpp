#pragma once
// The defaults of the settings and limits, and the lightness range they are given in: those of
// Config (config.hpp), and of the engine and the tool, which take them from here. Includes no
// other header of the library, so that every layer may use it.
#include <cstdint>

namespace quiltmark {

struct LightnessRange {
  double Min = 0;
  double Max = 0;
};

namespace defaults {
inline constexpr double kColorSaturation = 0.5;
inline constexpr double kGrayscaleSaturation = 0.0;
inline constexpr LightnessRange kColorLightness{0.4, 0.8};
inline constexpr LightnessRange kGrayscaleLightness{0.3, 0.9};
inline constexpr double kPadding = 0.08;
inline constexpr double kRadius = 0.0;  // square corners
inline constexpr int64_t kPNGSupersampling = 8;
inline constexpr int64_t kMaxIconSize = 4096;
inline constexpr int64_t kMaxInputLength = 1048576;  // bytes
inline constexpr int64_t kMaxComplexity = 100;
inline constexpr int64_t kCacheSize = 1000;  // icons, for NewGenerator
}  // namespace defaults

}  // namespace quiltmark
