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

// The decimal digits of 0..999 without leading zeros, packed first digit lowest, and in the
// top byte their count.
constexpr std::array<uint32_t, 1000> makeWholeDigits() {
  std::array<uint32_t, 1000> table{};
  for (uint32_t i = 0; i < 1000; ++i) {
    const uint32_t digits[3] = {'0' + i / 100, '0' + i / 10 % 10, '0' + i % 10};
    const uint32_t length = i >= 100 ? 3 : i >= 10 ? 2 : 1;
    uint32_t packed = length << 24;
    for (uint32_t k = 0; k < length; ++k) packed |= digits[3 - length + k] << (8 * k);
    table[i] = packed;
  }
  return table;
}

inline constexpr std::array<uint32_t, 1000> kWholeDigits = makeWholeDigits();

// Stores the eight bytes of text, lowest first.
inline void storeBytes(char* out, uint64_t text) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &text, sizeof text);
  } else {
    for (size_t i = 0; i < sizeof text; ++i) out[i] = static_cast<char>(text >> (8 * i));
  }
}

char* formatTenthsSlow(char* first, double scaled);

}  // namespace detail

// Whether svgFormatTenths writes value from the table.
inline bool svgTenthsFromTable(double value) {
  const double scaled = value * 10 + 0.5;
  return scaled >= 0 && scaled < detail::kTableTenthsLimit;
}

// svgFormatTenths for a value that svgTenthsFromTable accepts: at most 5 characters of text,
// and 8 bytes written.
inline char* svgFormatTenthsFromTable(char* first, double value) {
  const double scaled = value * 10 + 0.5;
  const auto tenths = static_cast<uint32_t>(scaled);  // floor, as scaled is not negative
  const uint32_t fraction = tenths % 10;
  const uint32_t whole = detail::kWholeDigits[tenths / 10];
  const uint32_t length = whole >> 24;
  // The whole text, then ".d" when there is a tenth, put together in one word and stored
  // at once: the next number's place then waits only for this one's length.
  const uint64_t tenth = fraction != 0 ? (uint64_t{'0' + fraction} << 8 | '.') : 0;
  detail::storeBytes(first, (whole & 0xffffffu) | tenth << (8 * length));
  return first + length + (fraction != 0 ? 2 : 0);
}

// Writes value rounded to tenths (⌊value × 10 + 0.5⌋ ÷ 10) into
// [first, first + kSvgNumberScratch), whose bytes past the text may be overwritten. Gives the
// end of the text, or nullptr for the rare values whose text needs more room. Never writes "-0".
inline char* svgFormatTenths(char* first, double value) {
  if (svgTenthsFromTable(value)) return svgFormatTenthsFromTable(first, value);
  return detail::formatTenthsSlow(first, value * 10 + 0.5);
}

// Appends value in fixed-point notation with exactly two decimals, rounded to nearest with an
// exact tie going to the even digit: the same text as util::FormatFixed(value, 2).
void svgAppendFixed2(std::string& out, double value);

}  // namespace quiltmark::renderer
