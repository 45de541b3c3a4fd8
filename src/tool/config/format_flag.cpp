#include "tool/config/format_flag.hpp"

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

}  // namespace quiltmark::cli
