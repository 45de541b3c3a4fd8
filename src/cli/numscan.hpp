#pragma once
// Reading numbers out of option texts.
#include <string_view>

#include "quiltmark/errors.hpp"

namespace quiltmark::cli {

// The text without white space at either end.
std::string_view TrimSpace(std::string_view text);

// The whole text as one floating-point number (an optional sign, digits with an optional
// point and exponent, or inf / nan); anything else, or a value out of range, is an error
// that quotes the text.
Result<double> ParseFloatStrict(std::string_view text);

// The decimal number at the start of the text after leading white space, the rest ignored,
// like a formatted scan of one "%f"; an error when no number starts there.
Result<double> ScanLeadingFloat(std::string_view text);

}  // namespace quiltmark::cli
