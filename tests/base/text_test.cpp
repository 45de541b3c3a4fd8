/*
 * Table checks for three ways of trimming a string: Unicode white space, ASCII white space and a
 * caller's own set of characters. The inputs are UTF-8 bytes, so multi-byte characters test the
 * edges.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quiltmark::util {
namespace {

TEST(TrimTest, UnicodeSpaceIsAsciiAndUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {" \t\v\f\r\nx y\n", "x y"},
      {"\xc2\xa0x\xe2\x80\x80\xe2\x80\xa8\xe3\x80\x80", "x"},
      {"\xe2\x80\x8bx\xe2\x80\x8b", "\xe2\x80\x8bx\xe2\x80\x8b"},  // zero-width space stays
      {"\xc3\xa0", "\xc3\xa0"},                                    // à ends in 0xa0: not a space
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimUnicodeSpace(c.in), c.want) << c.in;
}

TEST(TrimTest, AsciiSpaceAndChosenCharacters) {
  EXPECT_EQ(TrimAsciiSpace(" \t\v\f\r\nx y\n"), "x y");
  EXPECT_EQ(TrimAsciiSpace("\xc2\xa0x"), "\xc2\xa0x");  // no Unicode space
  EXPECT_EQ(TrimAsciiSpace("   "), "");
  // The newline is not in the set, so trimming at the end stops at once and the "\r" before it
  // stays.
  EXPECT_EQ(TrimChars("\t a b\r\n", " \t\r"), "a b\r\n");
  EXPECT_EQ(TrimChars("", " "), "");
}

}  // namespace
}  // namespace quiltmark::util
