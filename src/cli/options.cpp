// Merging the command line, the environment and the configuration file into a library
// configuration, and turning an icon into the bytes of the chosen format.
#include <string>
#include <utility>
#include <vector>

#include "cli/config_loader.hpp"
#include "cli/numscan.hpp"
#include "cli/root.hpp"
#include "quiltmark/icon.hpp"
#include "util/quote.hpp"

namespace quiltmark::cli {

// The text goes through FormatFlag::Set, so a word that it refuses is an error here, whichever
// source it came from.
Result<FormatFlag> getFormatFromConfig(const ConfigLoader& loader) {
  FormatFlag format;
  if (auto st = format.Set(loader.GetString("format")); !st) {
    return Fail(Wrap("invalid format in config", st.error()));
  }
  return format;
}

Result<FormatFlag> getFormatFromConfig() {
  return getFormatFromConfig(Loader());
}

namespace {

// A "min,max" lightness text into a range; `name` is the key, for the messages.
Status parseLightness(const std::string& text, const std::string& name, LightnessRange& range) {
  // An empty text keeps the range the caller passed in, which in populateConfigFromFlags is the
  // library's default.
  if (text.empty()) return {};
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto comma = text.find(',', start);
    // For the last part npos itself is the count, so it runs to the end of the text. "0.4,0.8"
    // gives two parts, "0.4" one and "0.4,0.6,0.8" three.
    parts.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (parts.size() != 2) {
    return Fail(Error("invalid " + name + " format: expected 'min,max', got " + util::Quote(text)));
  }
  // Both parts are always read, so that both problems are reported together.
  auto lo = ParseFloatStrict(TrimSpace(parts[0]));
  auto hi = ParseFloatStrict(TrimSpace(parts[1]));
  if (!lo || !hi) {
    std::string joined;
    if (!lo) joined = lo.error().Message();
    if (!hi) joined += (joined.empty() ? "" : "\n") + hi.error().Message();
    return Fail(Wrap("invalid " + name + " value", Error(joined)));
  }
  // Set only once both numbers are good, so a refused text leaves the range as it was.
  range = LightnessRange{*lo, *hi};
  return {};
}

}  // namespace

// Starts from the library's defaults, overwrites them with the loader's values and stops at the
// first problem.
Result<ConfigAndSize> populateConfigFromFlags(const ConfigLoader& loader) {
  ConfigAndSize result{DefaultConfig(), 0};
  Config& config = result.config;

  // The size is kept beside the Config, where Validate doesn't see it, so it is checked here.
  result.size = loader.GetInt("size");
  if (result.size <= 0) {
    return Fail(Error("size must be positive, got " + std::to_string(result.size)));
  }

  config.Padding = loader.GetFloat("padding");
  config.ColorSaturation = loader.GetFloat("color-saturation");
  config.GrayscaleSaturation = loader.GetFloat("grayscale-saturation");
  config.BackgroundColor = loader.GetString("bg-color");
  config.PNGSupersampling = loader.GetInt("png-supersampling");

  // Only the number at the start of an entry counts: "120deg" is taken as 120, while the empty
  // entry left by a doubled comma is refused.
  for (const std::string& entry : loader.GetStringList("hue-restrictions")) {
    auto hue = ScanLeadingFloat(entry);
    if (!hue) {
      return Fail(Wrap("invalid hue restriction " + util::Quote(entry), hue.error()));
    }
    config.HueRestrictions.push_back(*hue);
  }

  if (auto st = parseLightness(loader.GetString("color-lightness"), "color-lightness",
                               config.ColorLightnessRange);
      !st) {
    return Fail(st.error());
  }
  if (auto st = parseLightness(loader.GetString("grayscale-lightness"), "grayscale-lightness",
                               config.GrayscaleLightnessRange);
      !st) {
    return Fail(st.error());
  }

  // Comes after the last field is filled in, so that it judges the finished configuration and not
  // the defaults.
  if (auto st = config.Validate(); !st) return Fail(Wrap("invalid configuration", st.error()));
  return result;
}

Result<ConfigAndSize> populateConfigFromFlags() {
  return populateConfigFromFlags(Loader());
}

Result<std::vector<uint8_t>> renderIcon(const Icon& icon, const FormatFlag& format) {
  if (format.String() == "png") {
    auto png = icon.ToPNG();
    if (!png) return Fail(Wrap("failed to generate PNG", png.error()));
    return std::move(*png);
  }
  if (format.String() == "svg") {
    auto svg = icon.ToSVG();
    if (!svg) return Fail(Wrap("failed to generate SVG", svg.error()));
    // The SVG text is copied into a byte vector so that both formats share one return type; the
    // PNG bytes are moved out of their result.
    return std::vector<uint8_t>(svg->begin(), svg->end());
  }
  // Reached by a word that matches neither branch, so a further format needs a branch of its own
  // above.
  return Fail(Error("unsupported format: " + format.String()));
}

}  // namespace quiltmark::cli
