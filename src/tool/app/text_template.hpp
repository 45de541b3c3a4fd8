#pragma once
// Texts written as templates (the shell-completion scripts, the manual page): the fixed text
// reads as what it is, and `{{NAME}}` marks where a part made from the command tree goes.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quiltmark::cli {

using TemplateValues = std::vector<std::pair<std::string_view, std::string>>;

// Puts each value in place of its `{{NAME}}`. A place that is alone on its line and gets an
// empty value takes its line with it. A place without a value is a fault of the template and
// throws std::logic_error.
std::string FillTemplate(std::string_view text, const TemplateValues& values);

}  // namespace quiltmark::cli
