#pragma once
// The step that turns an icon into the bytes of the chosen output format.
#include <cstdint>
#include <vector>

#include "quiltmark/errors.hpp"
#include "quiltmark/icon.hpp"
#include "tool/config/format_flag.hpp"

namespace quiltmark::cli {

// PNG bytes, or the SVG text's bytes with nothing added.
Result<std::vector<uint8_t>> renderIcon(const quiltmark::Icon& icon, const FormatFlag& format);

// The same output as a data URI (Icon::ToDataURI), as bytes to print.
Result<std::vector<uint8_t>> renderDataURI(const quiltmark::Icon& icon, const FormatFlag& format);

}  // namespace quiltmark::cli
