#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace quiltmark::util {
namespace {

TEST(DecodeUtf8Test, ScalarValuesInShortestFormOnly) {
  struct Case {
    std::string_view text;
    size_t length;  // 0: not a character
    char32_t value;
  };
  const Case cases[] = {
      {"a", 1, U'a'},
      {"\xc3\xa9", 2, U'\u00e9'},
      {"\xef\xbf\xbd", 3, U'\ufffd'},
      {"\xf4\x8f\xbf\xbf", 4, U'\U0010ffff'},  // the last scalar value
      {"\x80", 0, 0},                          // a lone continuation byte
      {"\xc3", 0, 0},                          // cut short by the end of the text
      {"\xe2\x82", 0, 0},
      {"\xc3(", 0, 0},                 // a continuation byte missing
      {"\xc0\xaf", 0, 0},              // overlong
      {"\xe0\x80\xaf", 0, 0},          // overlong
      {"\xed\xa0\x80", 0, 0},          // a surrogate
      {"\xf4\x90\x80\x80", 0, 0},      // above U+10FFFF
      {"\xf8\x88\x80\x80\x80", 0, 0},  // no five-byte forms
  };
  for (const Case& c : cases) {
    char32_t out = 0;
    EXPECT_EQ(DecodeUtf8(c.text, 0, out), c.length) << testing::PrintToString(c.text);
    if (c.length != 0) {
      EXPECT_EQ(out, c.value) << testing::PrintToString(c.text);
    }
  }
}

TEST(DecodeUtf8Test, ReadsFromTheGivenOffset) {
  char32_t out = 0;
  EXPECT_EQ(DecodeUtf8("ab\xc3\xa9", 2, out), 2u);
  EXPECT_EQ(out, U'\u00e9');
}

}  // namespace
}  // namespace quiltmark::util
