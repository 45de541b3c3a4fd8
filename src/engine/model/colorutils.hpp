#pragma once
// Checking and reading hexadecimal colour texts: #rgb, #rgba, #rrggbb, #rrggbbaa.
#include <cstddef>
#include <string_view>

#include "base/hex_digits.hpp"
#include "engine/model/color.hpp"
#include "quiltmark/errors.hpp"

namespace quiltmark::engine {

// Whether the text is #rgb, #rgba, #rrggbb or #rrggbbaa (the language of
// ^#([0-9a-fA-F]{3}|[0-9a-fA-F]{4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$): the verdict of
// ValidateHexColor without building its error. A direct character test rather than a compiled
// pattern, and inline, as the SVG writer asks it for every colour it meets.
inline bool IsHexColor(std::string_view s) {
  const size_t digits = s.size() - 1;  // wraps for the empty text, which then fails below
  if (digits != 3 && digits != 4 && digits != 6 && digits != 8) return false;
  return s[0] == '#' && util::AllHexDigits(s.substr(1));
}

Status ValidateHexColor(std::string_view hexStr);
// The four components exactly as written (colour components not multiplied by alpha).
Result<RGBA> ParseHexColorToRGBA(std::string_view hexStr);
// An uncorrected colour from the text.
Result<Color> ParseHexColorToEngine(std::string_view hexStr);
// R, G, B as written and A scaled by opacity (truncated).
Result<RGBA> ParseHexColorForRenderer(std::string_view hexStr, double opacity);

}  // namespace quiltmark::engine
