#include "renderer/svg/svg_numbers.hpp"

#include <charconv>

#include "base/strfmt.hpp"

namespace quiltmark::renderer {

namespace detail {

// Large, huge and non-finite values. `scaled` is value × 10 + 0.5.
char* formatTenthsSlow(char* first, double scaled) {
  char* const last = first + kSvgNumberScratch;
  if (std::fabs(scaled) < kIntegerTenthsLimit) {
    int64_t n = static_cast<int64_t>(scaled);
    if (static_cast<double>(n) > scaled) --n;
    const int64_t magnitude = n < 0 ? -n : n;
    const int64_t whole = magnitude / 10;
    const int64_t fraction = magnitude % 10;
    char* p = first;
    if (n < 0) *p++ = '-';
    p = std::to_chars(p, last, whole).ptr;
    if (fraction != 0) {
      *p++ = '.';
      *p++ = static_cast<char>('0' + fraction);
    }
    return p;
  }
  // Past the integer range: format the rounded double itself.
  return formatRoundedTenths(first, last, scaled);
}

char* formatRoundedTenths(char* first, char* last, double scaled) {
  const double rounded = std::floor(scaled) / 10;
  const int decimals = rounded == std::trunc(rounded) ? 0 : 1;
  const auto res = std::to_chars(first, last, rounded, std::chars_format::fixed, decimals);
  return res.ec == std::errc() ? res.ptr : nullptr;
}

}  // namespace detail

namespace {

// Hundredths of a positive finite value below 2^52, rounded to nearest with ties to even,
// from the exact binary value: value = mantissa × 2^-shift, so value × 100 is an integer
// (mantissa × 100, below 2^60) divided by a power of two, and its remainder decides.
uint64_t roundedHundredths(uint64_t mantissa, int shift) {
  if (shift >= 64) return 0;  // value × 100 < 2^60 / 2^64: far below one half
  const uint64_t scaled = mantissa * 100;
  const uint64_t q = scaled >> shift;
  const uint64_t rest = scaled & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  return q + (rest > half || (rest == half && (q & 1) != 0));
}

}  // namespace

void svgAppendFixed2(std::string& out, double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const int biased = static_cast<int>(bits >> 52 & 0x7ff);
  // shift > 0 means value < 2^52; the sign bit, infinities and NaN all fail these tests.
  const int shift = 1075 - biased;
  if ((bits >> 63) == 0 && biased != 0 && biased != 0x7ff && shift > 0) {
    const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const uint64_t hundredths = roundedHundredths(mantissa, shift);
    char scratch[kSvgNumberScratch];
    char* p = std::to_chars(scratch, scratch + sizeof scratch, hundredths / 100).ptr;
    const auto fraction = static_cast<unsigned>(hundredths % 100);
    p[0] = '.';
    p[1] = static_cast<char>('0' + fraction / 10);
    p[2] = static_cast<char>('0' + fraction % 10);
    out.append(scratch, p + 3);
    return;
  }
  // Zeros, subnormals, negatives, huge and non-finite values.
  out += util::FormatFixed(value, 2);
}

}  // namespace quiltmark::renderer
