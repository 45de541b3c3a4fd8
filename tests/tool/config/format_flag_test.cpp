#include "tool/config/format_flag.hpp"

#include <gtest/gtest.h>

namespace quiltmark::cli {
namespace {

TEST(FormatFlagTest, AcceptsOnlyExactLowerCaseNames) {
  FormatFlag f;
  EXPECT_EQ(f.String(), "svg");
  EXPECT_EQ(FormatFlag::Type(), "string");
  ASSERT_TRUE(f.Set("png"));
  EXPECT_EQ(f.String(), "png");
  for (const char* bad : {"PNG", "Svg", " png", "png ", "gif", ""}) {
    SCOPED_TRACE(bad);
    auto st = f.Set(bad);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "must be one of \"png\" or \"svg\"");
    EXPECT_EQ(f.String(), "png");
  }
}

}  // namespace
}  // namespace quiltmark::cli
