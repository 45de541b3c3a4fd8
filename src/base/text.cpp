/*
 * Trims by narrowing a view: no text is copied, so a result lives only as long as the caller's
 * characters. TrimUnicodeSpace steps inwards from both ends, with spaceAt measuring a space going
 * forwards and spaceBefore going backwards.
 */
#include "base/text.hpp"

namespace quiltmark::util {
namespace {

// Length of the UTF-8 white-space character starting at text[i], or 0.
size_t spaceAt(std::string_view text, size_t i) {
  // Reads without a bounds check, so each use below tests left first.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const size_t left = text.size() - i;
  const unsigned char c = b(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xc2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;  // NEL, NBSP
  if (left >= 3) {
    if (c == 0xe1 && b(1) == 0x9a && b(2) == 0x80) return 3;  // U+1680
    if (c == 0xe2 && b(1) == 0x80 &&
        (b(2) <= 0x8a || b(2) == 0xa8 || b(2) == 0xa9 || b(2) == 0xaf) && b(2) >= 0x80) {
      return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    }
    if (c == 0xe2 && b(1) == 0x81 && b(2) == 0x9f) return 3;  // U+205F
    if (c == 0xe3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Length of the white-space character that ends at text[end - 1], or 0.
size_t spaceBefore(std::string_view text, size_t end) {
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    // Cutting the text at end keeps a match from running past it. For a final e2 80 83, lengths 1
    // and 2 start on continuation bytes and fail; length 3 matches.
    if (spaceAt(text.substr(0, end), end - len) == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view TrimChars(std::string_view text, std::string_view chars) {
  const auto begin = text.find_first_not_of(chars);
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(chars);
  return text.substr(begin, end - begin + 1);
}

std::string_view TrimAsciiSpace(std::string_view text) {
  return TrimChars(text, " \t\n\v\f\r");
}

std::string_view TrimUnicodeSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t n = spaceAt(text, begin);
    if (n == 0) break;
    begin += n;
  }
  size_t end = text.size();
  // Does not run for all-white text, where begin has already reached the end.
  while (end > begin) {
    const size_t n = spaceBefore(text.substr(begin), end - begin);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

}  // namespace quiltmark::util
