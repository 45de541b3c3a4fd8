/*
 * Fills the `{{NAME}}` places of a template in one pass from left to right, so a `{{` inside a
 * value is copied as plain text.
 */
#include "tool/app/text_template.hpp"

#include <stdexcept>

namespace quiltmark::cli {

std::string FillTemplate(std::string_view text, const TemplateValues& values) {
  std::string out;
  out.reserve(text.size() * 2);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find("}}", open + 2);
    // An opening without its `}}` is no place: it is kept as text with everything after it.
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 2, close - open - 2);
    const std::string* value = nullptr;
    for (const auto& [n, v] : values) {
      // The search goes on after a match, so the last of two equal names wins.
      if (n == name) value = &v;
    }
    if (value == nullptr)
      throw std::logic_error("template place {{" + std::string(name) + "}} has no value");
    out.append(text, pos, open - pos);
    std::size_t next = close + 2;
    // With X empty, "a\n{{X}}\nb" becomes "a\nb": the newline after the place is skipped too.
    const bool ownLine =
        (open == 0 || text[open - 1] == '\n') && next < text.size() && text[next] == '\n';
    if (value->empty() && ownLine) {
      ++next;
    } else {
      out += *value;
    }
    pos = next;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace quiltmark::cli
