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
  int64_t maxRasterSize = 1024;   // PNG and WebP; SVG goes up to defaults::kMaxIconSize
  int64_t maxValueLength = 1024;  // bytes of a value, after decoding
};

// The `format` parameter's value that asks the server to choose by the Accept header.
inline constexpr std::string_view kAutoFormat = "auto";

// What decides a request's format besides its `format` parameter.
struct FormatSource {
  std::optional<std::string_view> path;  // the format the path's extension names, if any
  bool acceptsWebP = false;              // the Accept header asks for WebP (AcceptsWebP)
  // Choose by the Accept header where neither the path nor a parameter names a format, as
  // `format=auto` does (serve --auto-format).
  bool autoByDefault = false;
};

struct IconSettings {
  FormatFlag format;
  std::optional<int> webpQuality;  // lossy WebP at this quality; none: lossless
  // The format was chosen by the Accept header (WebP where it is accepted, PNG otherwise),
  // so the answer varies with it.
  bool byAccept = false;
  int64_t size = 0;
  Config config;  // with the limits of the format
  // The writer of the format with its version, then every setting that decides the bytes, each
  // in one spelling (numbers as their shortest text, a colour as lower-case #rrggbb), so that
  // two spellings of the same settings give one text: what the entity tag stands for.
  std::string bytesKey;
  // The digits of bytesKey with every setting that decides the answer without deciding the
  // bytes (such as a limit that refuses icons): the response cache's key, less the value.
  std::string answerKey;
};

// How an option takes part in the keys. Every keyed option is in both unless serve_settings.cpp
// lists it, with the reason, as one of the others.
enum class KeyRole {
  Bytes,   // it changes the bytes: in the entity tag and the cache key
  Answer,  // it changes only whether an icon is given: in the cache key alone
  None,    // it changes nothing that is answered
};
KeyRole KeyRoleOf(std::string_view option);

// The merged options with serve's own defaults under them: no complexity check, since on a web
// page a refused icon is a broken image. Whatever sets the option (a flag, the environment,
// the file, a parameter) still wins.
ConfigLoader WithServeDefaults(ConfigLoader merged);

// The settings of a request: the merged options of `base` with `params` as options given on
// the command line. Only the keyed options may be named; a background colour may leave out its
// '#', which a URL would have to escape. A `format` parameter must agree with the path's
// extension where it has one, and may be `auto` (kAutoFormat) where it has none: WebP if the
// source accepts it, PNG otherwise. Raster formats are held to the server's size limit.
Result<IconSettings> ResolveSettings(const ConfigLoader& base, std::span<const QueryParam> params,
                                     const FormatSource& source, const IconLimits& limits);

// The strong entity tag (with its quotes) of a value under those settings: equal bytes share
// one, different bytes never do. It depends on nothing else but the major version.
std::string IconETag(const IconSettings& settings, std::string_view value);

// The response cache's key of a decoded value under those settings, written over `key` (kept
// by the caller, so that a hot icon costs no allocation).
void IconCacheKey(const IconSettings& settings, std::string_view value, std::string& key);

// A lightness range as "min,max" and hues as "h1,h2,…", each number as the shortest text that
// reads back as the same number.
std::string RangeText(const LightnessRange& range);
std::string HueText(const std::vector<double>& hues);

}  // namespace quiltmark::cli
