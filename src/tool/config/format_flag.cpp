#include "tool/config/format_flag.hpp"

#include <algorithm>
#include <cctype>

namespace quiltmark::cli {

Status FormatFlag::Set(std::string_view text) {
  if (text == "png") {
    value_ = Format::PNG;
  } else if (text == "svg") {
    value_ = Format::SVG;
  } else {
    return Fail(Error(std::string(kFormatChoiceMessage)));
  }
  return {};
}

const std::string& FormatFlag::String() const noexcept {
  static const std::string kPNG = "png", kSVG = "svg";
  return value_ == Format::PNG ? kPNG : kSVG;
}

bool IsTextFormat(Format format) {
  return format == Format::SVG;
}

std::optional<Format> FormatOfExtension(std::string_view ext) {
  if (!ext.starts_with('.')) return std::nullopt;
  ext.remove_prefix(1);
  const auto sameLetters = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  for (const Format format : kFormats) {
    if (std::ranges::equal(ext, FormatFlag(format).String(), sameLetters)) return format;
  }
  return std::nullopt;
}

}  // namespace quiltmark::cli
