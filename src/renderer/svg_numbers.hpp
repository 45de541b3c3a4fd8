#pragma once
// Number writers of the SVG document: path numbers rounded to tenths, and the background
// opacity with two decimals. Both are on the hot path of every document, so the common
// values take a table or integer arithmetic, and everything else the exact library conversion.
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace quiltmark::renderer {

// Room every formatted path number is given: enough for any value short of about 1e30.
inline constexpr size_t kSvgNumberScratch = 32;

namespace detail {

// Values in [-0.05, 999.95), every number of an icon up to about 1000 px, are written from a
// table of the digits of their whole part; anything else takes the general path.
inline constexpr double kTableTenthsLimit = 10000;
// Below this many tenths the count still fits an integer exactly, and its digits are those of
// the rounded double.
inline constexpr double kIntegerTenthsLimit = 1e15;

// The decimal digits of 0..999 without leading zeros, and in the last byte their count.
struct WholeDigits {
  char text[4];
};

constexpr std::array<WholeDigits, 1000> makeWholeDigits() {
  std::array<WholeDigits, 1000> table{};
  for (int i = 0; i < 1000; ++i) {
    const char digits[3] = {static_cast<char>('0' + i / 100), static_cast<char>('0' + i / 10 % 10),
                            static_cast<char>('0' + i % 10)};
    const int length = i >= 100 ? 3 : i >= 10 ? 2 : 1;
    for (int k = 0; k < length; ++k) table[i].text[k] = digits[3 - length + k];
    table[i].text[3] = static_cast<char>(length);
  }
  return table;
}

inline constexpr std::array<WholeDigits, 1000> kWholeDigits = makeWholeDigits();

char* formatTenthsSlow(char* first, double scaled);

}  // namespace detail

// Writes value rounded to tenths (⌊value × 10 + 0.5⌋ ÷ 10) into
// [first, first + kSvgNumberScratch). Gives the end of the text, or nullptr for the rare
// values whose text needs more room. Never writes "-0".
inline char* svgFormatTenths(char* first, double value) {
  const double scaled = value * 10 + 0.5;
  if (scaled >= 0 && scaled < detail::kTableTenthsLimit) {
    const auto tenths = static_cast<uint32_t>(scaled);  // floor, as scaled is not negative
    const uint32_t fraction = tenths % 10;
    const detail::WholeDigits& whole = detail::kWholeDigits[tenths / 10];
    // Four bytes at once; the fourth, the digit count, is overwritten or left past the end.
    std::memcpy(first, whole.text, sizeof whole.text);
    const auto length = static_cast<uint32_t>(whole.text[3]);
    first[length] = '.';
    first[length + 1] = static_cast<char>('0' + fraction);
    return first + length + (fraction != 0 ? 2 : 0);
  }
  return detail::formatTenthsSlow(first, scaled);
}

// Appends value in fixed-point notation with exactly two decimals, rounded to nearest with an
// exact tie going to the even digit: the same text as util::FormatFixed(value, 2).
void svgAppendFixed2(std::string& out, double value);

}  // namespace quiltmark::renderer
