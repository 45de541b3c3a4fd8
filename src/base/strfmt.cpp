/*
 * Writes doubles in fixed notation with std::to_chars, whatever the locale, after answering
 * not-a-number and the infinities by name.
 */
#include "base/strfmt.hpp"

#include <charconv>
#include <cmath>

namespace quiltmark::util {

std::string FormatFixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buf[400];  // enough for the largest double in fixed notation
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  // to_chars adds no terminating zero, so the length comes from res.ptr.
  return std::string(buf, res.ptr);
}

std::string FormatShortest(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

}  // namespace quiltmark::util
