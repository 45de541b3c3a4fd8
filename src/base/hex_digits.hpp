#pragma once
// Hexadecimal digits: written from one table, and runs of them tested and read eight
// characters at a time. Every generation
// checks a 40-digit hash and a colour text and reads a 7-digit hue: a character-by-character
// loop spends most of its time on a branch per character whose outcome (decimal digit or
// letter) is a coin toss for a hash.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quiltmark::util {

// The digits of every hexadecimal text the project writes (hashes, colours, escapes).
inline constexpr char kLowerHexDigits[] = "0123456789abcdef";

// The two digits of every byte, so that a byte is written with one two-character copy.
inline constexpr auto kHexPairs = [] {
  struct Table {
    char pairs[256][2];
  } t{};
  for (int b = 0; b < 256; ++b) {
    t.pairs[b][0] = kLowerHexDigits[b >> 4];
    t.pairs[b][1] = kLowerHexDigits[b & 0x0f];
  }
  return t;
}();

// Writes the two lowercase digits of b at out.
inline void WriteHexByte(char* out, uint8_t b) {
  std::memcpy(out, kHexPairs.pairs[b], 2);
}

inline constexpr bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

namespace detail {
// Every byte's value as a hexadecimal digit, -1 for the bytes that are none.
inline constexpr auto kHexDigitValues = [] {
  struct Table {
    signed char values[256];
  } t{};
  for (int c = 0; c < 256; ++c) {
    t.values[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                  : -1);
  }
  return t;
}();
}  // namespace detail

// The value of one hexadecimal digit, or -1 for any other character: a table look-up, as
// whether a digit of a hash is a decimal one or a letter is a coin toss for a branch.
inline constexpr int HexDigitValue(char c) {
  return detail::kHexDigitValues.values[static_cast<unsigned char>(c)];
}

namespace detail {

inline constexpr uint64_t kOnes = 0x0101010101010101u;
inline constexpr uint64_t kTops = 0x8080808080808080u;

// For each byte of w, its top bit set when the byte is an ASCII hexadecimal digit. A byte b
// below 0x80 is at least lo when b + (0x80 - lo) reaches the top bit, and at most hi when
// b + (0x7f - hi) does not; no sum carries into the next byte.
inline uint64_t hexDigitBytes(uint64_t w) {
  const auto within = [](uint64_t x, uint64_t lo, uint64_t hi) {
    return (x + kOnes * (0x80 - lo)) & ~(x + kOnes * (0x7f - hi));
  };
  const uint64_t ascii = ~w & kTops;
  const uint64_t low7 = w & ~kTops;
  const uint64_t folded = low7 | kOnes * 0x20;  // A-F onto a-f; digits keep their values
  return (within(low7, '0', '9') | within(folded, 'a', 'f')) & ascii & kTops;
}

// n (at most 8) characters as the low bytes of a word, first character lowest; the bytes
// above them are '0', a digit. From four characters on, two overlapping loads of four bytes
// give all of them (the overlap ORs a byte with itself), which spares a copy of variable length.
inline uint64_t loadDigits(const char* p, size_t n) {
  const auto pad = [n](uint64_t w) {
    return n == 8 ? w : w | (kOnes * '0' & ~uint64_t{0} << (8 * n));
  };
  if constexpr (std::endian::native == std::endian::little) {
    if (n >= 4) {
      uint32_t low, high;
      std::memcpy(&low, p, sizeof low);
      std::memcpy(&high, p + n - 4, sizeof high);
      return pad(uint64_t{low} | uint64_t{high} << (8 * (n - 4)));
    }
  }
  uint64_t w = 0;
  for (size_t k = 0; k < n; ++k) w |= uint64_t{static_cast<unsigned char>(p[k])} << (8 * k);
  return pad(w);
}

}  // namespace detail

// Whether every character of text is an ASCII hexadecimal digit (true for the empty text).
inline bool AllHexDigits(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    if (detail::hexDigitBytes(detail::loadDigits(p, 8)) != detail::kTops) return false;
  }
  return n == 0 || detail::hexDigitBytes(detail::loadDigits(p, n)) == detail::kTops;
}

// The value of 1 to 8 hexadecimal digits, most significant first. Only for text that
// AllHexDigits accepts.
inline uint32_t HexValue(std::string_view digits) {
  // Each byte's digit value: the low four bits, plus 9 for a letter (bit 6 set).
  const uint64_t w = detail::loadDigits(digits.data(), digits.size());
  uint64_t x = (w & detail::kOnes * 0x0f) + 9 * ((w >> 6) & detail::kOnes);
  // Pairs, then quartets, then the whole: the first digit is the lowest byte and the most
  // significant digit.
  x = ((x & 0x000f000f000f000fu) << 4) | ((x >> 8) & 0x000f000f000f000fu);
  x = ((x & 0x000000ff000000ffu) << 8) | ((x >> 16) & 0x000000ff000000ffu);
  const uint64_t all = ((x & 0xffffu) << 16) | ((x >> 32) & 0xffffu);
  // The '0' bytes above a short run count as trailing zero digits: shift them away.
  return static_cast<uint32_t>(all >> (4 * (8 - digits.size())));
}

}  // namespace quiltmark::util
