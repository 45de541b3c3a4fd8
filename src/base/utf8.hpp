#pragma once
// Reading UTF-8 one character at a time, strictly: shortest forms of scalar values only.
#include <cstddef>
#include <string_view>

namespace quiltmark::util {

// Decodes the character at text[i] into out and returns its length in bytes, or returns 0
// (leaving out alone) when the bytes there are not a shortest-form encoding of a scalar
// value: a stray continuation byte, a truncated sequence, an overlong form, a surrogate or a
// value above U+10FFFF. Such a byte stands for U+FFFD on its own.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& out);

}  // namespace quiltmark::util
