#pragma once
// Checking and reading hexadecimal colour texts: #rgb, #rgba, #rrggbb, #rrggbbaa.
#include <string_view>

#include "engine/color.hpp"
#include "quiltmark/errors.hpp"

namespace quiltmark::engine {

Status ValidateHexColor(std::string_view hexStr);
// The four components exactly as written (colour components not multiplied by alpha).
Result<RGBA> ParseHexColorToRGBA(std::string_view hexStr);
// An uncorrected colour from the text.
Result<Color> ParseHexColorToEngine(std::string_view hexStr);
// R, G, B as written and A scaled by opacity (truncated).
Result<RGBA> ParseHexColorForRenderer(std::string_view hexStr, double opacity);

}  // namespace quiltmark::engine
