#include "base/hash.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quiltmark::util {
namespace {

constexpr std::string_view kHash = "0123456789abcdefABCDEF0123456789abcdef9f";  // 40 digits

TEST(ComputeHashTest, StandardDigests) {
  struct Case {
    std::string input;
    std::string digest;
  };
  const std::vector<Case> cases = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // Embedded NUL: every byte counts, the text is not cut at the first zero.
      {std::string("a\0b", 3), "4a3dec2d1f8245280855c42db0ee4239f917fdb8"},
      // Around the block edges: the end padding and the length fit after the last input byte
      // of one block (55), or move into a block of their own (56, 63, 119), or follow whole
      // blocks (64, 128).
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
      {std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
      {std::string(120, 'a'), "f34c1488385346a55709ba056ddd08280dd4c6d6"},
      {std::string(128, 'a'), "ad5b3fdbcb526778c2839d2f151ea753995e26a0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComputeHash(c.input), c.digest) << c.input.substr(0, 20);
  }
}

TEST(ComputeHashTest, NoNormalisationOfTheInput) {
  const std::string plain = ComputeHash("alice");
  EXPECT_NE(plain, ComputeHash("Alice"));
  EXPECT_NE(plain, ComputeHash(" alice"));
  EXPECT_NE(plain, ComputeHash("alice\n"));
}

TEST(ParseHexTest, ReadsRuns) {
  struct Case {
    std::string_view hash;
    int64_t start, octets, want;
  };
  const std::vector<Case> cases = {
      {kHash, 0, 1, 0x0},
      {kHash, 1, 1, 0x1},
      {kHash, -1, 1, 0xf},  // counts from the end
      {kHash, -2, 1, 0x9},
      {kHash, 10, 1, 0xa},   // lower case
      {kHash, 16, 1, 0xA},   // upper case gives the same value
      {kHash, 15, 2, 0xfA},  // mixed case in one run
      {kHash, 0, 4, 0x0123},
      {kHash, 38, 5, 0x9f},  // run cut back at the end of the text
      {kHash, 39, 100, 0xf},
      {kHash, 25, 15, 0x3456789abcdef9f},  // 15 digits always fit
      {kHash, 24, 0, 0x23456789abcdef9f},  // octets 0 reads to the end: 16 digits, fits
      {kHash, 30, -3, 0x89abcdef9f},       // negative octets also read to the end
      {kHash, 24, INT64_MAX, 0x23456789abcdef9f},
      {"7fffffffffffffff", 0, 0, INT64_MAX},
  };
  for (const auto& c : cases) {
    auto got = ParseHex(c.hash, c.start, c.octets);
    ASSERT_TRUE(got.has_value()) << c.start << "/" << c.octets << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.start << "/" << c.octets;
  }
}

TEST(ParseHexTest, Failures) {
  struct Case {
    std::string_view hash;
    int64_t start, octets;
    std::string message;
    std::string cause;  // empty: the error wraps nothing
  };
  const std::string bounds = "quiltmark: hash: parsing failed: position out of bounds: position ";
  const std::string format =
      "quiltmark: hash: parsing failed: invalid hex format: failed to parse hex ";
  const std::vector<Case> cases = {
      {kHash, 40, 1, bounds + "40 out of bounds for hash length 40", ""},
      {kHash, -41, 1, bounds + "-1 out of bounds for hash length 40", ""},
      {kHash, INT64_MIN, 1,
       bounds + std::to_string(INT64_MIN + 40) + " out of bounds for hash length 40", ""},
      {"", 0, 1, bounds + "0 out of bounds for hash length 0", ""},
      // The whole 40-digit text does not fit in 64 bits unless it starts with many zeros.
      {kHash, 0, 0,
       format + "'" + std::string(kHash) + "' at position 0: parsing \"" + std::string(kHash) +
           "\": value out of range",
       "parsing \"" + std::string(kHash) + "\": value out of range"},
      {"8000000000000000", 0, 0,
       format +
           "'8000000000000000' at position 0: parsing \"8000000000000000\": value out of range",
       "parsing \"8000000000000000\": value out of range"},
      {"12g4", 1, 3, format + "'2g4' at position 1: parsing \"2g4\": invalid syntax",
       "parsing \"2g4\": invalid syntax"},
      {"x", 0, 1, format + "'x' at position 0: parsing \"x\": invalid syntax",
       "parsing \"x\": invalid syntax"},
      // Signs and prefixes are not digits.
      {"-1", 0, 2, format + "'-1' at position 0: parsing \"-1\": invalid syntax",
       "parsing \"-1\": invalid syntax"},
      {"+1", 0, 2, format + "'+1' at position 0: parsing \"+1\": invalid syntax",
       "parsing \"+1\": invalid syntax"},
      {"0x1f", 0, 0, format + "'0x1f' at position 0: parsing \"0x1f\": invalid syntax",
       "parsing \"0x1f\": invalid syntax"},
  };
  for (const auto& c : cases) {
    auto got = ParseHex(c.hash, c.start, c.octets);
    ASSERT_FALSE(got.has_value()) << c.hash << " " << c.start;
    EXPECT_EQ(got.error().Message(), c.message);
    const Error* cause = got.error().Unwrap();
    if (c.cause.empty()) {
      EXPECT_EQ(cause, nullptr) << c.message;
    } else {
      ASSERT_NE(cause, nullptr) << c.message;
      EXPECT_EQ(cause->Message(), c.cause);
    }
  }
}

TEST(ValidateHashTest, Rules) {
  struct Case {
    std::string hash;
    std::string message;  // empty: valid
  };
  const std::string shortMsg =
      "quiltmark: hash: validation failed: insufficient length: hash too short: ";
  const std::string badChar =
      "quiltmark: hash: validation failed: invalid character: invalid hexadecimal character ";
  const std::string forty(kHash);
  const std::vector<Case> cases = {
      {"0123456789a", ""},
      {"0123456789ABCDEFabcdef", ""},
      {forty + forty + forty, ""},  // no upper length limit
      {"", shortMsg + "0 characters (minimum 11 required)"},
      {"0123456789", shortMsg + "10 characters (minimum 11 required)"},
      {"ggggg", shortMsg + "5 characters (minimum 11 required)"},  // length is checked first
      // The length counts bytes, not characters: five two-byte characters pass the length rule.
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", badChar + "'\xc3\xa9' at position 0"},
      {forty.substr(0, 5) + "g" + forty.substr(6), badChar + "'g' at position 5"},
      {"0123456789a\xc3\xa9"
       "00",
       badChar + "'\xc3\xa9' at position 11"},
      {"0123456789a\xe2\x82\xac", badChar + "'\xe2\x82\xac' at position 11"},  // three bytes
      {"0123456789ab\xf0\x9f\x98\x80", badChar + "'\xf0\x9f\x98\x80' at position 12"},  // four
      {"0123456789a\xff"
       "00",
       badChar + "'\xef\xbf\xbd' at position 11"},                             // malformed byte
      {"0123456789a\xc3", badChar + "'\xef\xbf\xbd' at position 11"},          // cut-off sequence
      {"0123456789a\xc0\xaf", badChar + "'\xef\xbf\xbd' at position 11"},      // overlong form
      {"0123456789a\xed\xa0\x80", badChar + "'\xef\xbf\xbd' at position 11"},  // surrogate
      {"0123456789a ", badChar + "' ' at position 11"},
      {std::string("0123456789a\0", 12), badChar + std::string("'\0' at position 11", 18)},
  };
  for (const auto& c : cases) {
    auto got = ValidateHash(c.hash);
    EXPECT_EQ(IsValidHash(c.hash), c.message.empty()) << c.hash;
    if (c.message.empty()) {
      EXPECT_TRUE(got.has_value()) << c.hash << ": " << got.error().Message();
    } else {
      ASSERT_FALSE(got.has_value()) << c.hash;
      EXPECT_EQ(got.error().Message(), c.message);
    }
  }
}

// The quick check reads eight characters at a time: every byte value, at every place of the
// words and of the tail, must get ValidateHash's verdict.
TEST(ValidateHashTest, QuickCheckAgreesForEveryByteAtEveryPlace) {
  const std::string forty(kHash);
  for (const size_t length : {size_t{11}, size_t{16}, size_t{23}, size_t{40}}) {
    const std::string base = (forty + forty).substr(0, length);
    ASSERT_TRUE(IsValidHash(base));
    for (size_t at = 0; at < length; ++at) {
      for (int c = 0; c < 256; ++c) {
        std::string h = base;
        h[at] = static_cast<char>(c);
        ASSERT_EQ(IsValidHash(h), ValidateHash(h).has_value())
            << "length " << length << ", byte " << c << " at " << at;
      }
    }
  }
}

TEST(ContainsIntTest, LinearMembership) {
  const std::vector<int> list = {0, 4, -2};
  EXPECT_TRUE(ContainsInt(list, 0));
  EXPECT_TRUE(ContainsInt(list, -2));
  EXPECT_FALSE(ContainsInt(list, 2));
  for (int v : {0, 1, -1}) EXPECT_FALSE(ContainsInt({}, v));
}

}  // namespace
}  // namespace quiltmark::util
