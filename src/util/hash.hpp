#pragma once
// The hash of an input and the reading of its hexadecimal digits.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "quiltmark/errors.hpp"

namespace quiltmark::util {

// SHA-1 of the input's bytes as 40 lowercase hexadecimal digits.
std::string ComputeHash(std::string_view input);

// Reads the whole text as one signed 64-bit base-16 integer: digits only, no sign, no prefix.
// Errors: `parsing "<text>": invalid syntax` and `parsing "<text>": value out of range`.
Result<int64_t> ParseHexInt(std::string_view text);

// Reads `octets` hexadecimal digits (not bytes) from startPosition on as one integer;
// a negative position counts from the end, octets <= 0 reads to the end of the text.
Result<int64_t> ParseHex(std::string_view hash, int64_t startPosition, int64_t octets);

// No error when the text is a usable hash: at least 11 characters, all hexadecimal.
Status ValidateHash(std::string_view hash);
bool IsValidHash(std::string_view hash);

bool ContainsInt(std::span<const int> list, int value);

}  // namespace quiltmark::util
