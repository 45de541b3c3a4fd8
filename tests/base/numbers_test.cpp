/*
 * Contrasts two ways of reading numbers: ScanLeadingFloat skips leading blanks and ignores what
 * follows the number, while ParseInt and ParseFloat accept only a whole text and tell malformed
 * input from values out of range.
 */
#include "base/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quiltmark::util {
namespace {

TEST(ScanLeadingFloatTest, ReadsTheNumberAtTheStart) {
  struct Case {
    const char* text;
    double value;
  };
  // In "1e" the exponent has no digits, so reading ends after the 1; "0,120" ends at the comma and
  // gives 0.
  const Case cases[] = {{"120", 120}, {"120deg", 120}, {"  -30.5x", -30.5}, {"+7", 7},
                        {".5", 0.5},  {"1e2", 100},    {"1e", 1},           {"0,120", 0},
                        {"3.", 3},    {"\t12 13", 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = ScanLeadingFloat(c.text);
    ASSERT_TRUE(v) << v.error().Message();
    EXPECT_DOUBLE_EQ(*v, c.value);
  }
  // None of these begins with a number; digits further on, as in "deg120", are not searched for.
  for (const char* bad : {"x", "", "  ", "-", ".", "deg120"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ScanLeadingFloat(bad));
  }
}

TEST(ParseNumberTest, WholeTextsOnlyWithOneOptionalSign) {
  struct Case {
    const char* text;
    std::expected<int64_t, NumberError> asInt;
    std::expected<double, NumberError> asFloat;
  };
  // The unexpected value converts to both result types, so one name serves the asInt and asFloat
  // columns.
  const auto bad = std::unexpected(NumberError::Invalid);
  const auto big = std::unexpected(NumberError::OutOfRange);
  const Case cases[] = {
      {"42", 42, 42.0},
      {"+42", 42, 42.0},
      {"-42", -42, -42.0},
      {"+-42", bad, bad},
      {"++1", bad, bad},
      {"", bad, bad},
      {"+", bad, bad},
      {" 1", bad, bad},
      {"1 ", bad, bad},
      {"1.5", bad, 1.5},
      {"1e3", bad, 1000.0},
      {"9223372036854775807", INT64_MAX, 9223372036854775807.0},
      {"9223372036854775808", big, 9223372036854775808.0},
      {"1e400", bad, big},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseInt(c.text), c.asInt);
    EXPECT_EQ(ParseFloat(c.text), c.asFloat);
  }
  // NaN is unequal to itself, so it cannot go through the table's EXPECT_EQ.
  EXPECT_TRUE(std::isnan(*ParseFloat("nan")));
  EXPECT_EQ(*ParseFloat("-inf"), -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace quiltmark::util
