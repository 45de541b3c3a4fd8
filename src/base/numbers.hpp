#pragma once
// Reading numbers out of text: one grammar for whole numbers and one for floating-point
// numbers, shared by every reader of outside text (options, environment, files).
#include <cstdint>
#include <expected>
#include <string_view>

#include "quiltmark/errors.hpp"

namespace quiltmark::util {

enum class NumberError { Invalid, OutOfRange };

// A decimal whole number filling the text: an optional sign ("+" or "-"), then digits.
std::expected<int64_t, NumberError> ParseInt(std::string_view text);

// A floating-point number filling the text: an optional sign, then digits with an optional
// point and exponent, or "inf", "infinity" or "nan" (in any case).
std::expected<double, NumberError> ParseFloat(std::string_view text);

// The decimal number at the start of the text after leading white space, the rest ignored,
// like a formatted scan of one "%f" (an exponent counts only when digits follow it). Errors:
// "unexpected end of input", "expected a number", "number out of range".
Result<double> ScanLeadingFloat(std::string_view text);

}  // namespace quiltmark::util
