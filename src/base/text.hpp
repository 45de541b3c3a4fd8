#pragma once
// Trimming text.
#include <string_view>

namespace quiltmark::util {

// The text without any of `chars` at either end.
std::string_view TrimChars(std::string_view text, std::string_view chars);

// Without ASCII white space (" \t\n\v\f\r") at either end.
std::string_view TrimAsciiSpace(std::string_view text);

// Without white space at either end, ASCII and Unicode alike (U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, written in UTF-8).
std::string_view TrimUnicodeSpace(std::string_view text);

}  // namespace quiltmark::util
