#include "tool/serve/serve_settings.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/hash.hpp"
#include "base/quote.hpp"
#include "base/strfmt.hpp"
#include "tool/app/option_table.hpp"
#include "tool/config/config_merge.hpp"

#ifndef QUILTMARK_OUTPUT_MAJOR
#error "QUILTMARK_OUTPUT_MAJOR must name the major version of the outputs"
#endif

namespace quiltmark::cli {
namespace {

bool hasNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

std::string settingsKey(const IconSettings& s) {
  const Config& c = s.config;
  std::string key = s.format.String();
  auto field = [&key](const std::string& text) {
    key += '\n';
    key += text;
  };
  field(std::to_string(s.size));
  field(util::FormatShortest(c.Padding));
  field(util::FormatShortest(c.ColorSaturation));
  field(util::FormatShortest(c.GrayscaleSaturation));
  field(RangeText(c.ColorLightnessRange));
  field(RangeText(c.GrayscaleLightnessRange));
  field(HueText(c.HueRestrictions));
  field(c.BackgroundColor);
  field(std::to_string(c.PNGSupersampling));
  // The limit changes no byte of an icon, only whether there is one, so what was answered
  // under one limit must not answer a request under another. Without a check (serve's
  // default) the key is what it was before there was a limit to choose, so that the tags of
  // the icons served then stay put.
  if (c.MaxComplexity >= 0) field(std::to_string(c.MaxComplexity));
  return key;
}

}  // namespace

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
                                     std::optional<std::string_view> pathFormat,
                                     const IconLimits& limits) {
  std::optional<ConfigLoader> copy;
  // The entries of a list option so far, by row, so that repeated parameters add up.
  std::vector<std::pair<const OptionRow*, std::vector<Value>>> lists;
  for (const QueryParam& p : params) {
    if (hasNul(p.name) || hasNul(p.value)) {
      return Fail(Error("parameter " + util::Quote(p.name) + " contains a NUL byte"));
    }
    const OptionRow* row = FindKeyedOption(p.name);
    if (row == nullptr) return Fail(Error("unknown parameter " + util::Quote(p.name)));
    if (row->type == OptionType::Format && pathFormat) {
      if (p.value != *pathFormat) {
        return Fail(Error("parameter \"format\" is " + util::Quote(p.value) +
                          " but the path asks for " + util::Quote(*pathFormat)));
      }
      continue;
    }
    auto slot =
        std::find_if(lists.begin(), lists.end(), [row](const auto& l) { return l.first == row; });
    if (slot == lists.end()) slot = lists.insert(lists.end(), {row, {}});
    auto value = ParseOptionText(*row, p.value, slot->second);
    if (!value) {
      return Fail(Error("invalid value " + util::Quote(p.value) + " for parameter " +
                        util::Quote(p.name) + ": " + value.error().Message()));
    }
    if (!copy) copy.emplace(base);
    copy->SetFlag(row->name, std::move(*value));
  }
  const ConfigLoader& loader = copy ? *copy : base;

  IconSettings settings;
  if (pathFormat) {
    if (auto st = settings.format.Set(*pathFormat); !st) return Fail(st.error());
  } else {
    auto format = getFormatFromConfig(loader);
    if (!format) return Fail(format.error());
    settings.format = std::move(*format);
  }
  auto merged = populateConfigFromFlags(loader);
  if (!merged) return Fail(merged.error());
  settings.size = merged->size;
  settings.config = std::move(merged->config);
  settings.config.MaxIconSize = settings.format.Value() == Format::PNG ? limits.maxPngSize : 0;
  settings.config.MaxInputLength = limits.maxValueLength;
  settings.key = settingsKey(settings);
  return settings;
}

std::string IconETag(const IconSettings& settings, std::string_view value) {
  std::string text = std::to_string(QUILTMARK_OUTPUT_MAJOR);
  text += '\n';
  text += settings.key;
  text += '\n';
  text += value;
  return '"' + util::ComputeHash(text) + '"';
}

}  // namespace quiltmark::cli
