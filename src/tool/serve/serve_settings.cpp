#include "tool/serve/serve_settings.hpp"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "base/hash.hpp"
#include "base/quote.hpp"
#include "base/strfmt.hpp"
#include "quiltmark/version.hpp"
#include "tool/app/option_table.hpp"
#include "tool/config/config_merge.hpp"

#ifndef QUILTMARK_OUTPUT_MAJOR
#error "QUILTMARK_OUTPUT_MAJOR must name the major version of the outputs"
#endif

namespace quiltmark::cli {
namespace {

// The keyed options that are not in both keys, each with its reason. Every other option is in
// both, so that one added later is never left out of them.
struct KeyException {
  std::string_view option;
  KeyRole role;
};
constexpr KeyException kKeyExceptions[] = {
    // Checked, then unused: the renderer's factor is fixed, so every accepted value gives the
    // same bytes.
    {"png-supersampling", KeyRole::None},
    // A limit: it refuses icons, and changes no byte of those it gives.
    {"max-complexity", KeyRole::Answer},
};

// Options added after entity tags were first given out, with the value at which each draws
// what was drawn before it existed. At that value it is left out of both keys, so that every
// tag given out before stays put; any other value is in them as usual.
struct LaterOption {
  std::string_view option;
  double asBefore;
};
constexpr LaterOption kLaterOptions[] = {
    {"radius", 0},  // square corners; -0 is the same
};

bool drawsAsBefore(const OptionRow& row, const ConfigLoader& loader) {
  for (const LaterOption& later : kLaterOptions) {
    if (later.option == row.name) return loader.GetFloat(row.name) == later.asBefore;
  }
  return false;
}

// The option whose query parameter may leave out the '#' of a colour.
constexpr std::string_view kColorOption = "bg-color";

bool hasNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

bool isHexDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), util::IsHexDigit);
}

// A colour written without its '#' ("fff", "ff0000") as the option reads it; any other text is
// left as it is, so that a refusal quotes what was sent.
std::string withHash(std::string_view text) {
  std::string color;
  if ((text.size() == 3 || text.size() == 6) && isHexDigits(text)) color = '#';
  color += text;
  return color;
}

// A checked colour (#rgb or #rrggbb, or empty) as lower-case #rrggbb: the spellings of one
// colour give the same bytes, since it is drawn from its channels.
std::string canonicalColor(std::string_view color) {
  if (color.empty()) return {};
  std::string out = "#";
  const std::string_view digits = color.substr(1);
  for (char c : digits) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out += lower;
    if (digits.size() == 3) out += lower;
  }
  return out;
}

// The setting of an option in its one spelling, read from what the settings were made of, or
// none for a setting that the format does not read: it then leaves the tags of that format as
// they were before the option existed. An option not named here is written as its type reads it
// from the merged options: perhaps not in one spelling, but never left out.
std::optional<std::string> canonicalText(const OptionRow& row, const ConfigLoader& loader,
                                         const IconSettings& s) {
  const Config& c = s.config;
  if (row.name == "webp-quality") {
    if (s.format.Value() != Format::WEBP || !s.webpQuality) return std::nullopt;
    return std::to_string(*s.webpQuality);
  }
  if (row.name == kColorOption) return canonicalColor(c.BackgroundColor);
  if (row.name == "hue-restrictions") return HueText(c.HueRestrictions);
  if (row.name == "color-lightness") return RangeText(c.ColorLightnessRange);
  if (row.name == "grayscale-lightness") return RangeText(c.GrayscaleLightnessRange);
  // 0 is the library's own limit, and every negative value none.
  if (row.name == "max-complexity") {
    const int64_t limit = c.MaxComplexity == 0 ? defaults::kMaxComplexity : c.MaxComplexity;
    return std::to_string(limit < 0 ? -1 : limit);
  }
  switch (row.type) {
    case OptionType::Int:
      return std::to_string(loader.GetInt(row.name));
    case OptionType::Float:
      return util::FormatShortest(loader.GetFloat(row.name));
    case OptionType::Format:
      return s.format.String();  // the path's extension, or the merged option
    case OptionType::TextList: {
      std::string text;
      for (const std::string& entry : loader.GetStringList(row.name)) text += util::Quote(entry);
      return text;
    }
    case OptionType::Text:
      break;
  }
  return loader.GetString(row.name);
}

// Both keys of the settings, from every keyed option by its role.
void writeKeys(const ConfigLoader& loader, IconSettings& s) {
  std::string bytes(EncoderVersion(s.format.String()));
  std::string answer;
  for (const OptionRow& row : GlobalOptionRows()) {
    if (!row.keyed) continue;
    const KeyRole role = KeyRoleOf(row.name);
    if (role == KeyRole::None || drawsAsBefore(row, loader)) continue;
    const std::optional<std::string> text = canonicalText(row, loader, s);
    if (!text) continue;
    std::string& key = role == KeyRole::Bytes ? bytes : answer;
    key += '\n';
    key += row.name;
    key += '=';
    key += util::Quote(*text);
  }
  s.bytesKey = std::move(bytes);
  s.answerKey = util::ComputeHash(s.bytesKey + answer);
}

}  // namespace

KeyRole KeyRoleOf(std::string_view option) {
  for (const KeyException& e : kKeyExceptions) {
    if (e.option == option) return e.role;
  }
  return KeyRole::Bytes;
}

std::string RangeText(const LightnessRange& range) {
  std::string text = util::FormatShortest(range.Min);
  text += ',';
  text += util::FormatShortest(range.Max);
  return text;
}

std::string HueText(const std::vector<double>& hues) {
  std::string text;
  for (double hue : hues) {
    if (!text.empty()) text += ',';
    text += util::FormatShortest(hue);
  }
  return text;
}

ConfigLoader WithServeDefaults(ConfigLoader merged) {
  merged.SetDefault("max-complexity", Value::Int(-1));
  return merged;
}

Result<IconSettings> ResolveSettings(const ConfigLoader& base, std::span<const QueryParam> params,
                                     const FormatSource& source, const IconLimits& limits) {
  std::optional<ConfigLoader> copy;
  // The entries of a list option so far, by row, so that repeated parameters add up.
  std::vector<std::pair<const OptionRow*, std::vector<Value>>> lists;
  // Whether the last `format` parameter, if any, was `auto`.
  std::optional<bool> autoParam;
  for (const QueryParam& p : params) {
    if (hasNul(p.name) || hasNul(p.value)) {
      return Fail(Error("parameter " + util::Quote(p.name) + " contains a NUL byte"));
    }
    const OptionRow* row = FindKeyedOption(p.name);
    if (row == nullptr) return Fail(Error("unknown parameter " + util::Quote(p.name)));
    if (row->type == OptionType::Format) {
      if (source.path) {
        if (p.value != *source.path) {
          return Fail(Error("parameter \"format\" is " + util::Quote(p.value) +
                            " but the path asks for " + util::Quote(*source.path)));
        }
        continue;
      }
      autoParam = p.value == kAutoFormat;
      if (*autoParam) continue;
    }
    auto slot =
        std::find_if(lists.begin(), lists.end(), [row](const auto& l) { return l.first == row; });
    if (slot == lists.end()) slot = lists.insert(lists.end(), {row, {}});
    auto value = ParseOptionText(*row, row->name == kColorOption ? withHash(p.value) : p.value,
                                 slot->second);
    if (!value) {
      return Fail(Error("invalid value " + util::Quote(p.value) + " for parameter " +
                        util::Quote(p.name) + ": " + value.error().Message()));
    }
    if (!copy) copy.emplace(base);
    copy->SetFlag(row->name, std::move(*value));
  }
  const ConfigLoader& loader = copy ? *copy : base;

  IconSettings settings;
  if (source.path) {
    if (auto st = settings.format.Set(*source.path); !st) return Fail(st.error());
  } else if (autoParam.value_or(source.autoByDefault)) {
    settings.format = FormatFlag(source.acceptsWebP ? Format::WEBP : Format::PNG);
    settings.byAccept = true;
  } else {
    auto format = getFormatFromConfig(loader);
    if (!format) return Fail(format.error());
    settings.format = std::move(*format);
  }
  auto quality = getWebPQualityFromConfig(loader);
  if (!quality) return Fail(quality.error());
  settings.webpQuality = *quality;
  auto merged = populateConfigFromFlags(loader);
  if (!merged) return Fail(merged.error());
  settings.size = merged->size;
  settings.config = std::move(merged->config);
  settings.config.MaxIconSize = IsTextFormat(settings.format.Value()) ? 0 : limits.maxRasterSize;
  settings.config.MaxInputLength = limits.maxValueLength;
  writeKeys(loader, settings);
  return settings;
}

std::string IconETag(const IconSettings& settings, std::string_view value) {
  std::string text = std::to_string(QUILTMARK_OUTPUT_MAJOR);
  text += '\n';
  text += settings.bytesKey;
  text += '\n';
  text += value;
  return '"' + util::ComputeHash(text) + '"';
}

void IconCacheKey(const IconSettings& settings, std::string_view value, std::string& key) {
  key.assign(settings.answerKey);
  key += value;
}

}  // namespace quiltmark::cli
