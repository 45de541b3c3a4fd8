#pragma once
// The checked output format of the tool.
#include <optional>
#include <string>
#include <string_view>

#include "quiltmark/errors.hpp"

namespace quiltmark::cli {

enum class Format { PNG, SVG, WEBP };

// Every format, for the code that looks one up by its name.
inline constexpr Format kFormats[] = {Format::PNG, Format::SVG, Format::WEBP};

// Whether the format's bytes are text, fit to be shown on a terminal (SVG); PNG's and WebP's
// are not.
bool IsTextFormat(Format format);

// The format as people write it in a sentence: "PNG", "SVG", "WebP".
std::string_view FormatTitle(Format format);

// The media type of the format's bytes: "image/png", "image/svg+xml", "image/webp".
std::string_view MediaType(Format format);

// The format whose file extension `ext` (with its dot, in any case: ".png", ".SVG") is, or none.
std::optional<Format> FormatOfExtension(std::string_view ext);

// Holds "png", "svg" or "webp"; used by the parser for --format and by getFormatFromConfig.
class FormatFlag {
 public:
  FormatFlag() = default;
  explicit FormatFlag(Format value) : value_(value) {}

  // Accepts exactly "png", "svg" or "webp" (case-sensitive, no trimming); anything else fails
  // with kFormatChoiceMessage and keeps the stored value.
  Status Set(std::string_view text);
  Format Value() const noexcept { return value_; }
  // The format's name as it is written: "png", "svg" or "webp".
  const std::string& String() const noexcept;
  // The value-type word shown in help.
  static std::string Type() { return "string"; }

 private:
  Format value_ = Format::SVG;
};

// The message of a refused format value.
inline constexpr std::string_view kFormatChoiceMessage =
    "must be one of \"png\", \"svg\" or \"webp\"";

// What an icon's bytes are made as: the format and, for WebP, the quality of lossy output
// (none: lossless). A quality is checked (1 to 100) whatever the format; only WebP uses it.
struct OutputFormat {
  FormatFlag format;
  std::optional<int> webpQuality;
};

}  // namespace quiltmark::cli
