#pragma once
// The checked output format of the tool.
#include <optional>
#include <string>
#include <string_view>

#include "quiltmark/errors.hpp"

namespace quiltmark::cli {

enum class Format { PNG, SVG };

// Every format, for the code that looks one up by its name.
inline constexpr Format kFormats[] = {Format::PNG, Format::SVG};

// Whether the format's bytes are text, fit to be shown on a terminal (SVG); PNG's are not.
bool IsTextFormat(Format format);

// The format whose file extension `ext` (with its dot, in any case: ".png", ".SVG") is, or none.
std::optional<Format> FormatOfExtension(std::string_view ext);

// Holds "png" or "svg"; used by the parser for --format and by getFormatFromConfig.
class FormatFlag {
 public:
  FormatFlag() = default;
  explicit FormatFlag(Format value) : value_(value) {}

  // Accepts exactly "png" or "svg" (case-sensitive, no trimming); anything else fails with
  // `must be one of "png" or "svg"` and keeps the stored value.
  Status Set(std::string_view text);
  Format Value() const noexcept { return value_; }
  // The format's name as it is written: "png" or "svg".
  const std::string& String() const noexcept;
  // The value-type word shown in help.
  static std::string Type() { return "string"; }

 private:
  Format value_ = Format::SVG;
};

// The message of a refused format value.
inline constexpr std::string_view kFormatChoiceMessage = "must be one of \"png\" or \"svg\"";

}  // namespace quiltmark::cli
