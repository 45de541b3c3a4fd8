/*
 * Builds the playground page by putting the server's defaults, as JSON, into a fixed template. The
 * settings and the formats with their size limits are gathered into one object, serialized,
 * escaped for markup, and set in place of the marker.
 */
#include "tool/serve/playground.hpp"

#include <nlohmann/json.hpp>

#include "base/strfmt.hpp"
#include "tool/config/format_flag.hpp"
#include "tool/serve/serve_text.hpp"

namespace quiltmark::cli {
namespace {

constexpr std::string_view kPlaceholder = "{{DEFAULTS}}";

}  // namespace

std::string PlaygroundPage(const IconSettings& defaults, const IconLimits& limits) {
  const Config& c = defaults.config;
  // The formats /v1/ answers, in the order the page offers them, with the largest size of each.
  nlohmann::json formats = nlohmann::json::array();
  for (const Format f : {Format::SVG, Format::PNG, Format::WEBP}) {
    formats.push_back(
        {{"name", FormatFlag(f).String()},
         {"title", FormatTitle(f)},
         {"maxSize", IsTextFormat(f) ? defaults::kMaxIconSize : limits.maxRasterSize}});
  }
  // A braced list whose elements are all pairs led by a string becomes a JSON object, not an
  // array.
  const nlohmann::json json = {
      {"formats", std::move(formats)},
      {"size", defaults.size},
      {"format", defaults.format.String()},
      {"padding", util::FormatShortest(c.Padding)},
      {"radius", util::FormatShortest(c.Radius)},
      {"color-saturation", util::FormatShortest(c.ColorSaturation)},
      {"grayscale-saturation", util::FormatShortest(c.GrayscaleSaturation)},
      {"bg-color", c.BackgroundColor},
      {"hue-restrictions", HueText(c.HueRestrictions)},
      {"color-lightness", RangeText(c.ColorLightnessRange)},
      {"grayscale-lightness", RangeText(c.GrayscaleLightnessRange)},
  };
  // Invalid UTF-8 in a setting becomes U+FFFD here; the default handler would throw.
  const std::string escaped =
      EscapeMarkup(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  std::string page(PlaygroundTemplate());
  // Only the first marker is replaced; a template without one is returned unchanged.
  if (const auto at = page.find(kPlaceholder); at != std::string::npos) {
    page.replace(at, kPlaceholder.size(), escaped);
  }
  return page;
}

}  // namespace quiltmark::cli
