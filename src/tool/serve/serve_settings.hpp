#pragma once
// What decides the bytes of a served icon besides its value: the merged options with a
// request's parameters laid over them, each parameter checked exactly as the option of the
// same name, and the entity tag that stands for the result.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quiltmark/config.hpp"
#include "quiltmark/errors.hpp"
#include "tool/config/config_loader.hpp"
#include "tool/config/format_flag.hpp"
#include "tool/serve/serve_text.hpp"

namespace quiltmark::cli {

// The limits the server adds to the library's configuration.
struct IconLimits {
  int64_t maxPngSize = 1024;      // SVG sizes go up to the library's own (defaults::kMaxIconSize)
  int64_t maxValueLength = 1024;  // bytes of a value, after decoding
};

struct IconSettings {
  FormatFlag format;
  int64_t size = 0;
  Config config;  // with the limits of the format
  // Format, size, every appearance setting and the complexity limit in one text, numbers
  // written exactly.
  std::string key;
};

// The merged options with serve's own defaults under them: no complexity check, since on a web
// page a refused icon is a broken image. Whatever sets the option (a flag, the environment,
// the file, a parameter) still wins.
ConfigLoader WithServeDefaults(ConfigLoader merged);

// The settings of a request: the merged options of `base` with `params` as options given on
// the command line. Only the keyed options may be named. `pathFormat` is the format that the
// path's extension chose, if it did; a `format` parameter must then agree with it.
Result<IconSettings> ResolveSettings(const ConfigLoader& base, std::span<const QueryParam> params,
                                     std::optional<std::string_view> pathFormat,
                                     const IconLimits& limits);

// The strong entity tag (with its quotes) of a value under those settings. It depends on
// nothing else but the major version, whose outputs never change.
std::string IconETag(const IconSettings& settings, std::string_view value);

// A lightness range as "min,max" and hues as "h1,h2,…", each number as the shortest text that
// reads back as the same number.
std::string RangeText(const LightnessRange& range);
std::string HueText(const std::vector<double>& hues);

}  // namespace quiltmark::cli
