/*
 * Checks that ScanLeadingFloat takes the number at the front of a text, leaves the rest unread,
 * and fails when there is none.
 */
#include "cli/numscan.hpp"

#include <gtest/gtest.h>

namespace quiltmark::cli {
namespace {

TEST(ScanLeadingFloatTest, ReadsTheNumberAtTheStart) {
  struct Case {
    const char* text;
    double value;
  };
  // An exponent mark without digits is left out, so "1e" gives 1, and a comma ends "0,120" at 0.
  const Case cases[] = {{"120", 120}, {"120deg", 120}, {"  -30.5x", -30.5}, {"+7", 7},
                        {".5", 0.5},  {"1e2", 100},    {"1e", 1},           {"0,120", 0},
                        {"3.", 3},    {"\t12 13", 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = ScanLeadingFloat(c.text);
    ASSERT_TRUE(v) << v.error().Message();
    EXPECT_DOUBLE_EQ(*v, c.value);
  }
  for (const char* bad : {"x", "", "  ", "-", ".", "deg120"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ScanLeadingFloat(bad));
  }
}

}  // namespace
}  // namespace quiltmark::cli
