#include "tool/config/format_flag.hpp"

namespace quiltmark::cli {

Status FormatFlag::Set(std::string_view text) {
  if (text != "png" && text != "svg") return Fail(Error(std::string(kFormatChoiceMessage)));
  value_ = std::string(text);
  return {};
}

}  // namespace quiltmark::cli
