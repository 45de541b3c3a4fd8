/*
 * Compares the hexadecimal helpers with plainer references: a character test for AllHexDigits, and
 * std::from_chars for HexDigitValue and HexValue. Single bytes are tried completely, while longer
 * values are sampled with chosen edge cases and random texts.
 */
#include "base/hex_digits.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>

namespace quiltmark::util {
namespace {

bool isHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Eight characters are tested at once, a shorter rest padded: every byte value at every place
// of a word and of the rest must get the character-by-character verdict.
TEST(HexDigitsTest, AllHexDigitsAgreesWithACharacterTestForEveryByteAtEveryPlace) {
  EXPECT_TRUE(AllHexDigits(""));
  const std::string digits = "0123456789abcdefABCDEF0123456789";
  // Lengths 1 to 17 cover a rest alone, one full word at 8, and two words plus one character at
  // 17.
  for (size_t length = 1; length <= 17; ++length) {
    const std::string base = digits.substr(0, length);
    ASSERT_TRUE(AllHexDigits(base)) << base;
    for (size_t at = 0; at < length; ++at) {
      for (int c = 0; c < 256; ++c) {
        std::string text = base;
        text[at] = static_cast<char>(c);
        // The other characters are all digits, so the verdict on the whole text equals the verdict
        // on the replaced byte.
        ASSERT_EQ(AllHexDigits(text), isHexDigit(static_cast<unsigned char>(c)))
            << "length " << length << ", byte " << c << " at " << at;
      }
    }
  }
}

TEST(HexDigitsTest, HexDigitValueOfEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    // Bytes that are no digit keep -1, which HexDigitValue must return for them.
    int want = -1;
    if (isHexDigit(static_cast<unsigned char>(b))) {
      std::from_chars(&c, &c + 1, want, 16);
    }
    EXPECT_EQ(HexDigitValue(c), want) << b;
  }
}

TEST(HexDigitsTest, HexValueEqualsTheLibraryReading) {
  for (const char* text : {"0", "f", "F", "00000000", "ffffffff", "FFFFFFF", "fffffff", "8000000",
                           "1", "10", "a5", "0000001", "7fffffff"}) {
    uint32_t want = 0;
    const std::string_view t(text);
    std::from_chars(t.data(), t.data() + t.size(), want, 16);
    EXPECT_EQ(HexValue(t), want) << text;
  }
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(3);
  const std::string alphabet = "0123456789abcdefABCDEF";
  for (int i = 0; i < 100000; ++i) {
    std::string text;
    // One to eight digits, so the value fits in 32 bits; on overflow from_chars would leave want
    // at 0.
    const size_t length = 1 + rng() % 8;
    for (size_t k = 0; k < length; ++k) text += alphabet[rng() % alphabet.size()];
    uint32_t want = 0;
    std::from_chars(text.data(), text.data() + text.size(), want, 16);
    ASSERT_EQ(HexValue(text), want) << text;
  }
}

}  // namespace
}  // namespace quiltmark::util
