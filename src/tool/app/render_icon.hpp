#pragma once
// The step that turns an icon into the bytes of the chosen output format.
#include <cstdint>
#include <vector>

#include "quiltmark/errors.hpp"
#include "quiltmark/icon.hpp"
#include "tool/config/format_flag.hpp"

namespace quiltmark::cli {

// PNG or WebP bytes (lossy at the output's quality, if it has one), or the SVG text's bytes
// with nothing added. A failure is wrapped as "failed to generate <format>".
Result<std::vector<uint8_t>> renderIcon(const quiltmark::Icon& icon, const OutputFormat& output);

// The same output as a data URI ("data:image/png;base64,…"), as bytes to print.
Result<std::vector<uint8_t>> renderDataURI(const quiltmark::Icon& icon, const OutputFormat& output);

}  // namespace quiltmark::cli
