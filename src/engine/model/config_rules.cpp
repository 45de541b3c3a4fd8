// Checking and forcing into range the engine's colour settings.
#include <string>
#include <utility>
#include <vector>

#include "base/strfmt.hpp"
#include "engine/model/config.hpp"
#include "engine/model/failure.hpp"
#include "engine/model/unit_interval.hpp"

namespace quiltmark::engine {
namespace {

// Starts each rule's message and the joined one too, so the prefix appears again inside the final
// text.
const std::string kPrefix = std::string(kErrorPrefix) + "validation failed: ";

// NaN is in range: every comparison with it is false.
bool outOfUnit(double v) {
  return v < 0 || v > 1;
}

// A corner radius reaches at most half the side, where the square becomes a circle.
constexpr double kMaxCornerRadius = 0.5;

void checkRange(std::vector<std::string>& errs, double v, std::string_view what) {
  if (outOfUnit(v)) {
    errs.push_back(std::string(kPrefix) + std::string(what) + " out of range: value " +
                   util::FormatFixed(v) + " not in [0, 1]");
  }
}

void checkOrder(std::vector<std::string>& errs, const LightnessRange& r, std::string_view what) {
  // Equal bounds pass: such a range gives one lightness at every position.
  if (r.Min > r.Max) {
    errs.push_back(std::string(kPrefix) + std::string(what) + " range invalid: minimum " +
                   util::FormatFixed(r.Min) + " greater than maximum " + util::FormatFixed(r.Max));
  }
}

// Both bounds are clamped, then put in order: Min 1.5 and Max 0.2 become 1 and 0.2, then 0.2 and
// 1. Without the swap, position 0 would give the lightest value and the theme's dark and light
// entries would trade places.
void normalizeRange(LightnessRange& r) {
  r.Min = clampUnit(r.Min);
  r.Max = clampUnit(r.Max);
  if (r.Max < r.Min) std::swap(r.Min, r.Max);
}

}  // namespace

// Changes nothing and does not stop at the first broken rule. One bad bound can be reported twice:
// a colour lightness of Min 1.2 and Max 0.5 breaks both the range rule and the order rule.
// Messages keep the order of the checks.
Status ColorConfig::Validate() const {
  std::vector<std::string> validationErrors;
  checkRange(validationErrors, ColorSaturation, "color saturation");
  checkRange(validationErrors, GrayscaleSaturation, "grayscale saturation");
  checkRange(validationErrors, ColorLightness.Min, "color lightness minimum");
  checkRange(validationErrors, ColorLightness.Max, "color lightness maximum");
  checkOrder(validationErrors, ColorLightness, "color lightness");
  checkRange(validationErrors, GrayscaleLightness.Min, "grayscale lightness minimum");
  checkRange(validationErrors, GrayscaleLightness.Max, "grayscale lightness maximum");
  checkOrder(validationErrors, GrayscaleLightness, "grayscale lightness");
  checkRange(validationErrors, IconPadding, "icon padding");
  if (CornerRadius < 0 || CornerRadius > kMaxCornerRadius) {
    validationErrors.push_back(std::string(kPrefix) + "corner radius out of range: value " +
                               util::FormatFixed(CornerRadius) + " not in [0, 0.5]");
  }
  if (validationErrors.empty()) return {};

  std::string joined;
  for (size_t i = 0; i < validationErrors.size(); ++i) {
    // The separator goes before every message but the first, so a single failure has none.
    if (i > 0) joined += "; ";
    joined += validationErrors[i];
  }
  return Fail(Error(std::string(kPrefix) + "configuration invalid: " + joined));
}

// Works in place and reports nothing; it covers the same fields as Validate. Hues and BackColor
// stay as they are, since RestrictHue wraps each hue when it is used.
void ColorConfig::Normalize() {
  ColorSaturation = clampUnit(ColorSaturation);
  GrayscaleSaturation = clampUnit(GrayscaleSaturation);
  normalizeRange(ColorLightness);
  normalizeRange(GrayscaleLightness);
  IconPadding = clampUnit(IconPadding);
  if (CornerRadius < 0) CornerRadius = 0;
  if (CornerRadius > kMaxCornerRadius) CornerRadius = kMaxCornerRadius;
}

}  // namespace quiltmark::engine
