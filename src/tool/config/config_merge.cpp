#include "tool/config/config_merge.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/numbers.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"

namespace quiltmark::cli {
namespace {

// One number of a lightness range; the errors quote the text.
Result<double> lightnessNumber(std::string_view text) {
  const auto v = util::ParseFloat(text);
  if (!v && v.error() == util::NumberError::OutOfRange) {
    return Fail(Error("number " + util::Quote(text) + " is out of range"));
  }
  if (!v) return Fail(Error("invalid number " + util::Quote(text)));
  return *v;
}

Result<std::string> homeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = ::getpwuid(::getuid());
      pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0') {
    return std::string(pw->pw_dir);
  }
  return Fail(Error("$HOME is not defined"));
}

}  // namespace

Status LoadConfiguration(ConfigLoader& loader, const std::string& configFile, std::ostream& err) {
  if (!configFile.empty()) {
    loader.SetConfigFile(configFile);
  } else {
    auto home = homeDir();
    if (!home) return Fail(home.error());
    loader.AddConfigPath(*home);
    loader.SetConfigName(kConfigFileName);
    loader.SetConfigType("yaml");
  }
  auto read = loader.ReadInConfig();
  if (!read) {
    err << "Error reading config file: " << read.error().Message() << "\n";
  } else if (*read == ReadResult::Read) {
    err << "Using config file: " << loader.ConfigFileUsed() << "\n";
  }
  return {};
}

Result<FormatFlag> getFormatFromConfig(const ConfigLoader& loader) {
  FormatFlag format;
  if (auto st = format.Set(loader.GetString("format")); !st) {
    return Fail(Wrap("invalid format in config", st.error()));
  }
  return format;
}

Result<std::optional<int>> getWebPQualityFromConfig(const ConfigLoader& loader) {
  constexpr int64_t kLowest = 1, kHighest = 100;
  const std::optional<Value> value = loader.Find("webp-quality");
  // An empty text in a file sets nothing, as an empty variable does: the file is all that
  // gives text, since the command line and the environment give a checked integer.
  if (!value || value->kind == Value::Kind::Null ||
      (value->kind == Value::Kind::String && value->text.empty())) {
    return std::optional<int>();
  }
  const std::optional<int64_t> quality = value->ReadInt();
  if (!quality) {
    return Fail(Error("invalid value " + util::Quote(value->AsString()) +
                      " for webp-quality in config: not an integer"));
  }
  if (*quality < kLowest || *quality > kHighest) {
    return Fail(Error("webp-quality must be between " + std::to_string(kLowest) + " and " +
                      std::to_string(kHighest) + ", got " + std::to_string(*quality)));
  }
  return std::optional<int>(static_cast<int>(*quality));
}

Result<OutputFormat> getOutputFormatFromConfig(const ConfigLoader& loader) {
  auto format = getFormatFromConfig(loader);
  if (!format) return Fail(format.error());
  auto quality = getWebPQualityFromConfig(loader);
  if (!quality) return Fail(quality.error());
  return OutputFormat{*format, *quality};
}

namespace {

// A "min,max" lightness text into a range; `name` is the key, for the messages.
Status parseLightness(const std::string& text, const std::string& name, LightnessRange& range) {
  if (text.empty()) return {};
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (parts.size() != 2) {
    return Fail(Error("invalid " + name + " format: expected 'min,max', got " + util::Quote(text)));
  }
  // Both parts are always read, so that both problems are reported together.
  auto lo = lightnessNumber(util::TrimAsciiSpace(parts[0]));
  auto hi = lightnessNumber(util::TrimAsciiSpace(parts[1]));
  if (!lo || !hi) {
    std::string joined;
    if (!lo) joined = lo.error().Message();
    if (!hi) joined += (joined.empty() ? "" : "\n") + hi.error().Message();
    return Fail(Wrap("invalid " + name + " value", Error(joined)));
  }
  range = LightnessRange{*lo, *hi};
  return {};
}

}  // namespace

Result<ConfigAndSize> populateConfigFromFlags(const ConfigLoader& loader) {
  ConfigAndSize result{DefaultConfig(), 0};
  Config& config = result.config;

  result.size = loader.GetInt("size");
  if (result.size <= 0) {
    return Fail(Error("size must be positive, got " + std::to_string(result.size)));
  }

  config.Padding = loader.GetFloat("padding");
  config.Radius = loader.GetFloat("radius");
  config.ColorSaturation = loader.GetFloat("color-saturation");
  config.GrayscaleSaturation = loader.GetFloat("grayscale-saturation");
  config.BackgroundColor = loader.GetString("bg-color");
  config.PNGSupersampling = loader.GetInt("png-supersampling");
  config.MaxComplexity = loader.GetInt("max-complexity");

  for (const std::string& entry : loader.GetStringList("hue-restrictions")) {
    auto hue = util::ScanLeadingFloat(entry);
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

  if (auto st = config.Validate(); !st) return Fail(Wrap("invalid configuration", st.error()));
  return result;
}

}  // namespace quiltmark::cli
