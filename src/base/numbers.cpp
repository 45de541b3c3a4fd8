/*
 * Turns text into 64-bit integers and doubles through std::from_chars, which ignores the locale
 * and reports how far it read. ParseInt and ParseFloat accept a text only when the conversion used
 * it up, and both go through withoutPlus first because from_chars takes a leading minus but no
 * plus. ScanLeadingFloat finds the end of the number itself and hands that slice to ParseFloat.
 */
#include "base/numbers.hpp"

#include <cctype>
#include <charconv>

namespace quiltmark::util {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The text after one leading "+", unless another sign follows it.
std::string_view withoutPlus(std::string_view text, bool& ok) {
  ok = true;
  if (!text.starts_with('+')) return text;
  text.remove_prefix(1);
  // Without this test "+-5" would lose its plus and be read as -5.
  ok = !text.starts_with('+') && !text.starts_with('-');
  return text;
}

}  // namespace

std::expected<int64_t, NumberError> ParseInt(std::string_view text) {
  bool ok = false;
  const std::string_view v = withoutPlus(text, ok);
  if (!ok || v.empty()) return std::unexpected(NumberError::Invalid);
  int64_t out = 0;
  const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  // Stopping early means trailing characters. This comes before the range test, so an overlong
  // number followed by a letter is Invalid, not OutOfRange.
  if (ptr != v.data() + v.size() || ec == std::errc::invalid_argument) {
    return std::unexpected(NumberError::Invalid);
  }
  if (ec == std::errc::result_out_of_range) return std::unexpected(NumberError::OutOfRange);
  return out;
}

std::expected<double, NumberError> ParseFloat(std::string_view text) {
  bool ok = false;
  const std::string_view v = withoutPlus(text, ok);
  if (!ok || v.empty()) return std::unexpected(NumberError::Invalid);
  double out = 0;
  const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ptr != v.data() + v.size() || ec == std::errc::invalid_argument) {
    return std::unexpected(NumberError::Invalid);
  }
  if (ec == std::errc::result_out_of_range) return std::unexpected(NumberError::OutOfRange);
  return out;
}

Result<double> ScanLeadingFloat(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i == text.size()) return Fail(Error("unexpected end of input"));
  const std::size_t start = i;
  if (text[i] == '+' || text[i] == '-') ++i;
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "-" fail.
  std::size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return Fail(Error("expected a number"));
  // An exponent counts only when digits follow it.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // j looks ahead while i stays on the "e": "2em" gives 2, and "2e+3x" moves i to the "x" and
    // gives 2000.
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && isDigit(text[j])) {
      while (j < text.size() && isDigit(text[j])) ++j;
      i = j;
    }
  }
  const auto value = ParseFloat(text.substr(start, i - start));
  if (!value && value.error() == NumberError::OutOfRange) {
    return Fail(Error("number out of range"));
  }
  if (!value) return Fail(Error("expected a number"));
  return *value;
}

}  // namespace quiltmark::util
