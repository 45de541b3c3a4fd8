/*
 * Checks that the flag takes only exact lower-case format names, while a file extension names its
 * format in any case.
 */
#include "tool/config/format_flag.hpp"

#include <gtest/gtest.h>

namespace quiltmark::cli {
namespace {

TEST(FormatFlagTest, AcceptsOnlyExactLowerCaseNames) {
  FormatFlag f;
  EXPECT_EQ(f.String(), "svg");
  EXPECT_EQ(FormatFlag::Type(), "string");
  for (const char* name : {"png", "webp", "svg"}) {
    ASSERT_TRUE(f.Set(name)) << name;
    EXPECT_EQ(f.String(), name);
  }
  // The flag is moved off its default first, so a refused Set that fell back to "svg" would be
  // noticed.
  ASSERT_TRUE(f.Set("webp"));
  for (const char* bad : {"PNG", "Svg", "WebP", " png", "png ", "gif", "auto", ""}) {
    SCOPED_TRACE(bad);
    auto st = f.Set(bad);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "must be one of \"png\", \"svg\" or \"webp\"");
    EXPECT_EQ(f.String(), "webp");
  }
}

TEST(FormatFlagTest, AnExtensionNamesItsFormatInAnyCase) {
  // The dot is part of the extension, so "webp" without it matches nothing, and neither does the
  // shortened ".web".
  const struct {
    const char* ext;
    std::optional<Format> format;
  } cases[] = {
      {".png", Format::PNG},   {".SVG", Format::SVG},  {".WebP", Format::WEBP},
      {".webp", Format::WEBP}, {"webp", std::nullopt}, {".web", std::nullopt},
      {".jpeg", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatOfExtension(c.ext), c.format) << c.ext;
}

}  // namespace
}  // namespace quiltmark::cli
