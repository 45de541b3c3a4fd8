#pragma once
// The hash of an input and the reading of its hexadecimal digits.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/hex_digits.hpp"
#include "quiltmark/errors.hpp"

namespace quiltmark::util {

// SHA-1 of the input's bytes as 40 lowercase hexadecimal digits.
std::string ComputeHash(std::string_view input);

// The same digits in a fixed buffer, for callers that need them only for a while and so need
// no heap block for them.
struct HashDigits {
  char digits[40];
  std::string_view view() const { return {digits, sizeof digits}; }
};
HashDigits ComputeHashDigits(std::string_view input);

// Reads the whole text as one signed 64-bit base-16 integer: digits only, no sign, no prefix.
// Errors: `parsing "<text>": invalid syntax` and `parsing "<text>": value out of range`.
Result<int64_t> ParseHexInt(std::string_view text);

namespace detail {
Result<int64_t> parseHexRun(std::string_view hash, int64_t startPosition, int64_t octets);
}  // namespace detail

// Reads `octets` hexadecimal digits (not bytes) from startPosition on as one integer;
// a negative position counts from the end, octets <= 0 reads to the end of the text.
inline Result<int64_t> ParseHex(std::string_view hash, int64_t startPosition, int64_t octets) {
  // The engine reads single digits of a checked hash a dozen times per icon: those are
  // answered here, without a call.
  if (octets == 1 && startPosition >= 0 && static_cast<uint64_t>(startPosition) < hash.size()) {
    if (const int value = HexDigitValue(hash[static_cast<size_t>(startPosition)]); value >= 0) {
      return value;
    }
  }
  return detail::parseHexRun(hash, startPosition, octets);
}

// No error when the text is a usable hash: at least 11 characters, all hexadecimal.
Status ValidateHash(std::string_view hash);
bool IsValidHash(std::string_view hash);

bool ContainsInt(std::span<const int> list, int value);

}  // namespace quiltmark::util
