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
  const nlohmann::json json = {
      // The formats /v1/ answers, in the order the page offers them.
      {"formats",
       nlohmann::json::array({FormatFlag(Format::SVG).String(), FormatFlag(Format::PNG).String()})},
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
      {"maxPngSize", limits.maxPngSize},
      {"maxSvgSize", defaults::kMaxIconSize},
  };
  const std::string escaped =
      EscapeMarkup(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  std::string page(PlaygroundTemplate());
  if (const auto at = page.find(kPlaceholder); at != std::string::npos) {
    page.replace(at, kPlaceholder.size(), escaped);
  }
  return page;
}

}  // namespace quiltmark::cli
