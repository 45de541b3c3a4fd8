/*
 * Reads floating-point numbers with std::from_chars, which takes neither a leading plus sign nor
 * white space, so both readers prepare the text first. ParseFloatStrict hands over the whole text
 * and accepts it only when every character was used. ScanLeadingFloat finds the end of the number
 * by hand and passes on just that piece. The strict reader refuses white space, so its callers go
 * through TrimSpace first.
 */
#include "cli/numscan.hpp"

#include <cctype>
#include <charconv>
#include <string>

#include "util/quote.hpp"

namespace quiltmark::cli {
namespace {

bool isSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

Result<double> ParseFloatStrict(std::string_view text) {
  std::string_view v = text;
  if (v.starts_with('+')) {
    v.remove_prefix(1);
    // A second sign is refused here, since from_chars would otherwise read "+-5" as -5. The empty
    // view falls through to the error at the end.
    if (v.starts_with('+') || v.starts_with('-')) v = {};
  }
  double out = 0;
  if (!v.empty()) {
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    // from_chars stops at the first character it can't use, so "1.5x" fails this test.
    if (ptr == v.data() + v.size()) {
      if (ec == std::errc()) return out;
      if (ec == std::errc::result_out_of_range) {
        return Fail(Error("number " + util::Quote(text) + " is out of range"));
      }
    }
  }
  return Fail(Error("invalid number " + util::Quote(text)));
}

Result<double> ScanLeadingFloat(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  if (i == text.size()) return Fail(Error("unexpected end of input"));
  const std::size_t start = i;
  if (text[i] == '+' || text[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "-" don't.
  if (digits == 0) return Fail(Error("expected a number"));
  // An exponent counts only when digits follow it.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    // In "2em" no digit follows the e, so i stays put and the result is 2; "2e3" gives 2000.
    if (j < text.size() && isDigit(text[j])) {
      while (j < text.size() && isDigit(text[j])) ++j;
      i = j;
    }
  }
  std::string_view number = text.substr(start, i - start);
  if (number.starts_with('+')) number.remove_prefix(1);
  double out = 0;
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), out);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) return Fail(Error("number out of range"));
  if (ec != std::errc()) return Fail(Error("expected a number"));
  return out;
}

}  // namespace quiltmark::cli
