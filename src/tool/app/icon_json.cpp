/*
 * Builds the JSON text for an icon by combining the facts read from the icon with the settings in
 * the configuration. If the facts cannot be had, their error is passed on and no JSON is made.
 * Lists are built first and then placed in the final object.
 */
#include "tool/app/icon_json.hpp"

#include <nlohmann/json.hpp>

namespace quiltmark::cli {

Result<std::string> IconJson(const Icon& icon, const Config& config) {
  auto facts = icon.Facts();
  if (!facts) return Fail(facts.error());
  // In the order documented, whatever the library's order of keys.
  using Json = nlohmann::ordered_json;
  // Created as an array so that an icon without cells gives [] and not null.
  Json cells = Json::array();
  for (const CellFacts& cell : facts->Cells) {
    cells.push_back({{"column", cell.Column},
                     {"row", cell.Row},
                     {"kind", cell.Kind},
                     {"shape", cell.Shape},
                     {"rotation", cell.Rotation}});
  }
  Json colors = Json::object();
  static constexpr const char* kKinds[] = {"sides", "corners", "center"};
  // Both limits are needed: two colors give only sides and corners, and a color beyond the third
  // has no name and is left out.
  for (size_t i = 0; i < facts->Colors.size() && i < std::size(kKinds); ++i) {
    colors[kKinds[i]] = facts->Colors[i];
  }
  const Json settings = {
      {"padding", config.Padding},
      {"radius", config.Radius},
      {"color-saturation", config.ColorSaturation},
      {"grayscale-saturation", config.GrayscaleSaturation},
      {"color-lightness", {config.ColorLightnessRange.Min, config.ColorLightnessRange.Max}},
      {"grayscale-lightness",
       {config.GrayscaleLightnessRange.Min, config.GrayscaleLightnessRange.Max}},
      {"hue-restrictions", config.HueRestrictions},
  };
  // The order of these entries is the order in the output. An empty background is written as null,
  // so the key is present either way.
  const Json object = {
      {"schema", kIconJsonSchema},
      {"hash", facts->Hash},
      {"size", facts->Size},
      {"complexity", facts->Complexity},
      {"hue", facts->Hue},
      {"colors", colors},
      {"background", facts->Background.empty() ? Json(nullptr) : Json(facts->Background)},
      {"cells", cells},
      {"settings", settings},
  };
  return object.dump();
}

}  // namespace quiltmark::cli
