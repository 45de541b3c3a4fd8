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
// table of the texts of their counts of tenths; anything else takes the general path.
inline constexpr double kTableTenthsLimit = 10000;
// Below this many tenths the count still fits an integer exactly, and its digits are those of
// the rounded double.
inline constexpr double kIntegerTenthsLimit = 1e15;

// The text of every count of tenths below the table's limit ("0", "0.1", ... "999.9"), packed
// first character lowest, with its length in the top byte. 80 KB, of which an icon of a few
// hundred pixels reads the first few.
constexpr std::array<uint64_t, 10000> makeTenthsText() {
  std::array<uint64_t, 10000> table{};
  for (uint32_t t = 0; t < table.size(); ++t) {
    const uint32_t whole = t / 10;
    const uint32_t fraction = t % 10;
    char text[8] = {};
    uint32_t n = 0;
    if (whole >= 100) text[n++] = static_cast<char>('0' + whole / 100);
    if (whole >= 10) text[n++] = static_cast<char>('0' + whole / 10 % 10);
    text[n++] = static_cast<char>('0' + whole % 10);
    if (fraction != 0) {
      text[n++] = '.';
      text[n++] = static_cast<char>('0' + fraction);
    }
    uint64_t packed = uint64_t{n} << 56;
    for (uint32_t k = 0; k < n; ++k)
      packed |= uint64_t{static_cast<unsigned char>(text[k])} << (8 * k);
    table[t] = packed;
  }
  return table;
}

inline constexpr std::array<uint64_t, 10000> kTenthsText = makeTenthsText();

// Stores the eight bytes of text, lowest first.
inline void storeBytes(char* out, uint64_t text) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &text, sizeof text);
  } else {
    for (size_t i = 0; i < sizeof text; ++i) out[i] = static_cast<char>(text >> (8 * i));
  }
}

char* formatTenthsSlow(char* first, double scaled);

// ⌊scaled⌋ ÷ 10 written in full into [first, last), with one decimal unless it is whole; the
// end of the text, or nullptr when it does not fit.
char* formatRoundedTenths(char* first, char* last, double scaled);

}  // namespace detail

// Writes value rounded to tenths at first when its text comes from the table: at most 5
// characters of text, and 8 bytes stored. Gives the end of the text, or nullptr (and writes
// nothing) for a value outside the table.
inline char* svgPutTableTenths(char* first, double value) {
  const double scaled = value * 10 + 0.5;
  if (!(scaled >= 0 && scaled < detail::kTableTenthsLimit)) return nullptr;
  // The conversion truncates, which is the floor here, as scaled is not negative.
  const uint64_t text = detail::kTenthsText[static_cast<uint32_t>(scaled)];
  detail::storeBytes(first, text);
  return first + (text >> 56);
}

// Writes value rounded to tenths (⌊value × 10 + 0.5⌋ ÷ 10) into
// [first, first + kSvgNumberScratch), whose bytes past the text may be overwritten. Gives the
// end of the text, or nullptr for the rare values whose text needs more room. Never writes "-0".
inline char* svgFormatTenths(char* first, double value) {
  if (char* end = svgPutTableTenths(first, value)) return end;
  return detail::formatTenthsSlow(first, value * 10 + 0.5);
}

// Appends value in fixed-point notation with exactly two decimals, rounded to nearest with an
// exact tie going to the even digit: the same text as util::FormatFixed(value, 2).
void svgAppendFixed2(std::string& out, double value);

}  // namespace quiltmark::renderer
