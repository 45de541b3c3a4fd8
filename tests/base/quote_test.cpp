#include "base/quote.hpp"

#include <gtest/gtest.h>

#include "base/strfmt.hpp"

namespace quiltmark::util {
namespace {

TEST(QuoteTest, EscapesLikeTheMessagesExpect) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x01\x1f\x7f", 3), R"("\x01\x1f\x7f")"},
      {std::string("nul\0!", 5), R"("nul\x00!")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Invalid UTF-8: a lone continuation byte, a truncated sequence, an overlong form.
      {"a\x80z", R"("a\x80z")"},
      {"\xc3", R"("\xc3")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // a surrogate is not a scalar value
      // Non-printable characters beyond ASCII.
      {"\xc2\x85", R"("\u0085")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xe2\x80\x8b", R"("\u200b")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(QuoteTest, CutInsideAMultiByteCharacterShowsTheLeftOverBytes) {
  std::string text(46, 'a');
  text += "\xc3\xa9";  // bytes 46 and 47
  EXPECT_EQ(Quote(text.substr(0, 47)), "\"" + std::string(46, 'a') + "\\xc3\"");
}

TEST(FormatFixedTest, SixDecimalsAndSpecialValues) {
  EXPECT_EQ(FormatFixed(1.5), "1.500000");
  EXPECT_EQ(FormatFixed(-0.1), "-0.100000");
  EXPECT_EQ(FormatFixed(-1), "-1.000000");
  EXPECT_EQ(FormatFixed(0.125, 2), "0.12");  // an exact tie goes to the even digit
  EXPECT_EQ(FormatFixed(64.04, 1), "64.0");
  EXPECT_EQ(FormatFixed(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(FormatFixed(std::numeric_limits<double>::infinity()), "+Inf");
  EXPECT_EQ(FormatFixed(-std::numeric_limits<double>::infinity()), "-Inf");
}

}  // namespace
}  // namespace quiltmark::util
