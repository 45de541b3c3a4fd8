/*
 * Checks a library configuration and turns it into the engine's settings. Validate walks through
 * the fields and returns the first failure it meets; toEngineColorConfig calls it before copying
 * anything, so the engine's settings are built only from values that passed. The limits on icon
 * size, input length and complexity are not part of that check: the effectiveMax functions read
 * them on their own and accept every integer.
 */
#include "quiltmark/config.hpp"

#include <cctype>
#include <string>

#include "base/strfmt.hpp"
#include "engine/model/colorutils.hpp"
#include "library/config_internal.hpp"

namespace quiltmark {
namespace {

// The library's colour pattern, ^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$, as a direct test: narrower
// than the engine's, as a background given to the library carries no alpha.
bool matchesHexColor(std::string_view color) {
  // The length is tested first, so that color[0] is never read from an empty view.
  if ((color.size() != 4 && color.size() != 7) || color[0] != '#') return false;
  for (char c : color.substr(1)) {
    // The cast matters for bytes above 127: isxdigit is undefined for a negative char value.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Out of range means not within [lo, hi]; NaN is within no range.
bool outOfRange(double v, double lo, double hi) {
  // The plainer v < lo || v > hi would let NaN through, as both comparisons are false for it.
  return !(v >= lo && v <= hi);
}

std::string pair(const LightnessRange& r) {
  std::string out = "[";
  out.append(util::FormatFixed(r.Min)).append(", ").append(util::FormatFixed(r.Max)).append("]");
  return out;
}

Status checkRange(const LightnessRange& r, const char* name) {
  if (outOfRange(r.Min, 0, 1) || outOfRange(r.Max, 0, 1)) {
    return Fail(Error(std::string(name) +
                      " lightness range values must be between 0.0 and 1.0, got " + pair(r)));
  }
  // Both ends are known to lie in [0, 1] here. Equal ends fail too, so [0.5, 0.5] is refused.
  if (r.Min >= r.Max) {
    return Fail(
        Error(std::string(name) + " lightness range min must be less than max, got " + pair(r)));
  }
  return {};
}

// With a fallback of 100, a field of -5 gives -1, 0 gives 100 and 30 gives 30.
int64_t effectiveLimit(int64_t field, int64_t fallback) {
  if (field < 0) return -1;
  return field == 0 ? fallback : field;
}

}  // namespace

Config DefaultConfig() {
  return Config{};
}

bool isValidHexColor(std::string_view color) {
  return color.empty() || matchesHexColor(color);
}

Status Config::Validate() const {
  if (outOfRange(ColorSaturation, 0, 1)) {
    return Fail(Error("color saturation must be between 0.0 and 1.0, got " +
                      util::FormatFixed(ColorSaturation)));
  }
  if (outOfRange(GrayscaleSaturation, 0, 1)) {
    return Fail(Error("grayscale saturation must be between 0.0 and 1.0, got " +
                      util::FormatFixed(GrayscaleSaturation)));
  }
  if (auto st = checkRange(ColorLightnessRange, "color"); !st) return st;
  if (auto st = checkRange(GrayscaleLightnessRange, "grayscale"); !st) return st;
  if (outOfRange(Padding, 0, 0.5)) {
    return Fail(Error("padding must be between 0.0 and 0.5, got " + util::FormatFixed(Padding)));
  }
  if (outOfRange(Radius, 0, 0.5)) {
    return Fail(Error("radius must be between 0.0 and 0.5, got " + util::FormatFixed(Radius)));
  }
  // An empty list passes, and so do hues of exactly 0 and 360; the index in the message counts
  // from 0.
  for (size_t i = 0; i < HueRestrictions.size(); ++i) {
    if (outOfRange(HueRestrictions[i], 0, 360)) {
      return Fail(Error("hue restriction at index " + std::to_string(i) +
                        " must be between 0.0 and 360.0, got " +
                        util::FormatFixed(HueRestrictions[i])));
    }
  }
  if (PNGSupersampling < 1 || PNGSupersampling > 16) {
    return Fail(Error("PNG supersampling must be between 1 and 16, got " +
                      std::to_string(PNGSupersampling)));
  }
  // Colours such as #1234 and #12345678 are refused here, as their lengths are 5 and 9 rather than
  // 4 or 7.
  if (!isValidHexColor(BackgroundColor)) {
    return Fail(NewErrInvalidInput("background_color", BackgroundColor,
                                   "must be a valid hex color in #RGB or #RRGGBB format"));
  }
  return {};
}

Result<engine::ColorConfig> toEngineColorConfig(const Config& config) {
  if (auto st = config.Validate(); !st) return Fail(Wrap("invalid configuration", st.error()));
  engine::ColorConfig out;
  out.ColorSaturation = config.ColorSaturation;
  out.GrayscaleSaturation = config.GrayscaleSaturation;
  out.ColorLightness = {config.ColorLightnessRange.Min, config.ColorLightnessRange.Max};
  out.GrayscaleLightness = {config.GrayscaleLightnessRange.Min, config.GrayscaleLightnessRange.Max};
  out.Hues = config.HueRestrictions;  // still degrees: the engine divides by 360
  out.IconPadding = config.Padding;
  out.CornerRadius = config.Radius;
  // Validate lets empty text through, which is no colour to parse; BackColor then keeps its
  // initial value.
  if (!config.BackgroundColor.empty()) {
    auto bg = engine::ParseHexColorToEngine(config.BackgroundColor);
    if (!bg) return Fail(Wrap("invalid configuration", bg.error()));  // unreachable after Validate
    out.BackColor = *bg;
  }
  return out;
}

int64_t effectiveMaxIconSize(const Config& config) {
  return effectiveLimit(config.MaxIconSize, defaults::kMaxIconSize);
}
int64_t effectiveMaxInputLength(const Config& config) {
  return effectiveLimit(config.MaxInputLength, defaults::kMaxInputLength);
}
int64_t effectiveMaxComplexity(const Config& config) {
  return effectiveLimit(config.MaxComplexity, defaults::kMaxComplexity);
}

}  // namespace quiltmark
