/*
 * Checks how the merged settings become an image size and a library Config, and which message each
 * bad setting gives. The fixture's populate builds a loader with the option table's defaults,
 * reads a dotenv text over them and hands the loader to populateConfigFromFlags. It leaves that
 * loader in a member, so the tests for the format and the WebP quality call populate first and
 * then ask their own functions about the same loader. Format and quality are not judged by
 * populate, which succeeds even when they are bad.
 */
#include "tool/config/config_merge.hpp"

#include <gtest/gtest.h>

#include "tool/app/option_table.hpp"

namespace quiltmark::cli {
namespace {

// populateConfigFromFlags over a loader whose values come from a dotenv text, with the
// defaults of the option table.
class PopulateTest : public ::testing::Test {
 protected:
  // Each call starts from a new loader, so nothing from an earlier text is left when a test calls
  // it in a loop. The read is checked with EXPECT_TRUE because the ASSERT macros return without a
  // value, which a function with a result cannot do.
  Result<ConfigAndSize> populate(const std::string& dotenv) {
    loader = LoaderWithDefaults();
    EXPECT_TRUE(loader.ReadConfig(dotenv, "dotenv"));
    return populateConfigFromFlags(loader);
  }
  ConfigLoader loader;
};

TEST_F(PopulateTest, DefaultsGiveTheLibraryDefaults) {
  auto r = populate("");
  ASSERT_TRUE(r) << r.error().Message();
  // The size is returned beside the Config, not inside it, so it is checked against a number and
  // not against DefaultConfig.
  EXPECT_EQ(r->size, 200);
  const Config def = DefaultConfig();
  EXPECT_EQ(r->config.Padding, def.Padding);
  EXPECT_EQ(r->config.Radius, def.Radius);
  EXPECT_EQ(r->config.ColorSaturation, def.ColorSaturation);
  EXPECT_EQ(r->config.ColorLightnessRange.Min, def.ColorLightnessRange.Min);
  EXPECT_EQ(r->config.ColorLightnessRange.Max, def.ColorLightnessRange.Max);
  EXPECT_EQ(r->config.GrayscaleLightnessRange.Min, def.GrayscaleLightnessRange.Min);
  EXPECT_EQ(r->config.GrayscaleLightnessRange.Max, def.GrayscaleLightnessRange.Max);
  EXPECT_TRUE(r->config.HueRestrictions.empty());
  EXPECT_EQ(r->config.BackgroundColor, "");
  EXPECT_EQ(r->config.PNGSupersampling, 8);
  EXPECT_EQ(r->config.MaxComplexity, 0);  // the library's own limit
}

TEST_F(PopulateTest, ValuesReachTheirFields) {
  auto r = populate(
      "size=64\npadding=0.1\ncolor-saturation=0.7\ngrayscale-saturation=0.2\n"
      "bg-color=#a1b2c3\npng-supersampling=4\ncolor-lightness= 0.2 , 0.7 \n"
      "grayscale-lightness=0.1,0.5\nhue-restrictions=0 120deg 240\nmax-complexity=-1\n"
      "radius=0.25\n");
  // The spaces around both halves of color-lightness are dropped, and "120deg" is taken as 120.
  // The colour needs no quotes in dotenv, as its "#" does not follow a space.
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->size, 64);
  EXPECT_DOUBLE_EQ(r->config.Padding, 0.1);
  EXPECT_DOUBLE_EQ(r->config.ColorSaturation, 0.7);
  EXPECT_DOUBLE_EQ(r->config.GrayscaleSaturation, 0.2);
  EXPECT_EQ(r->config.BackgroundColor, "#a1b2c3");
  EXPECT_EQ(r->config.PNGSupersampling, 4);
  EXPECT_DOUBLE_EQ(r->config.ColorLightnessRange.Min, 0.2);
  EXPECT_DOUBLE_EQ(r->config.ColorLightnessRange.Max, 0.7);
  EXPECT_DOUBLE_EQ(r->config.GrayscaleLightnessRange.Min, 0.1);
  EXPECT_DOUBLE_EQ(r->config.GrayscaleLightnessRange.Max, 0.5);
  EXPECT_EQ(r->config.HueRestrictions, (std::vector<double>{0, 120, 240}));
  // A negative complexity passes through unchanged, unlike a negative size, which is refused.
  EXPECT_EQ(r->config.MaxComplexity, -1);
  EXPECT_EQ(r->config.Radius, 0.25);
}

TEST_F(PopulateTest, AnEmptyLightnessKeepsTheDefaultRange) {
  auto r = populate("color-lightness=\"\"\n");
  // An empty file value is still a value: it reads as empty text.
  ASSERT_TRUE(r) << r.error().Message();
  // The empty text overrides the table's default, so the 0.4 and 0.8 have to come from the
  // Config's own defaults rather than from parsing.
  EXPECT_EQ(r->config.ColorLightnessRange.Min, 0.4);
  EXPECT_EQ(r->config.ColorLightnessRange.Max, 0.8);
}

TEST_F(PopulateTest, Failures) {
  struct Case {
    std::string dotenv;
    std::string message;
  };
  // Text that is no number reads as 0 for integer settings, which is why "abc" and "x" are
  // reported as "got 0". For the ranges, the number of parts is checked before the parts: "0.4"
  // fails on the format, while "," has two empty halves and fails on both numbers, with one
  // message per line. The rows that begin with "invalid configuration" were parsed without error
  // and then failed the check of the finished values.
  const Case cases[] = {
      {"size=0", "size must be positive, got 0"},
      {"size=-5", "size must be positive, got -5"},
      {"size=abc", "size must be positive, got 0"},
      // The size is checked first.
      {"size=0\ncolor-lightness=bad", "size must be positive, got 0"},
      {"hue-restrictions=10 x", "invalid hue restriction \"x\": expected a number"},
      {"color-lightness=0.4", "invalid color-lightness format: expected 'min,max', got \"0.4\""},
      {"color-lightness=0.4,0.6,0.8",
       "invalid color-lightness format: expected 'min,max', got \"0.4,0.6,0.8\""},
      {"color-lightness=a,b",
       "invalid color-lightness value: invalid number \"a\"\ninvalid number \"b\""},
      {"color-lightness=0.1,b", "invalid color-lightness value: invalid number \"b\""},
      {"grayscale-lightness=,",
       "invalid grayscale-lightness value: invalid number \"\"\ninvalid number \"\""},
      {"grayscale-lightness=x,0.5", "invalid grayscale-lightness value: invalid number \"x\""},
      {"color-lightness=0.8,0.4",
       "invalid configuration: color lightness range min must be less than max, got "
       "[0.800000, 0.400000]"},
      {"bg-color=ffffff",
       "invalid configuration: quiltmark: invalid input for background_color: must be a valid "
       "hex color in #RGB or #RRGGBB format (got: ffffff)"},
      {"padding=0.51", "invalid configuration: padding must be between 0.0 and 0.5, got 0.510000"},
      {"radius=0.75", "invalid configuration: radius must be between 0.0 and 0.5, got 0.750000"},
      {"png-supersampling=x",
       "invalid configuration: PNG supersampling must be between 1 and 16, got 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dotenv);
    auto r = populate(c.dotenv);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.message);
  }
}

TEST_F(PopulateTest, FormatFromConfig) {
  // With no format in the text, the option table's default gives "svg".
  ASSERT_TRUE(populate(""));
  auto f = getFormatFromConfig(loader);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->String(), "svg");
  ASSERT_TRUE(populate("format=png"));
  f = getFormatFromConfig(loader);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->String(), "png");
  // The name must match exactly, case included. An empty text is refused too, whereas an empty
  // webp-quality below counts as not set.
  for (const char* bad : {"format=gif", "format=PNG", "format=\"\""}) {
    SCOPED_TRACE(bad);
    // A bad format does not make populate fail; the error appears only when getFormatFromConfig is
    // asked.
    ASSERT_TRUE(populate(bad));
    f = getFormatFromConfig(loader);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().Message(),
              "invalid format in config: must be one of \"png\", \"svg\" or \"webp\"");
  }
}

TEST_F(PopulateTest, WebPQualityFromAFile) {
  struct Case {
    std::string dotenv;
    std::optional<int> quality;
    std::string message;  // when refused
  };
  // A whole number may be written as "80.0", but "50.5" and "high" are refused and quoted in the
  // message. This is stricter than the size, where "abc" turns into 0 and is then refused by its
  // range.
  const Case cases[] = {
      {"", std::nullopt, ""},
      {"webp-quality=", std::nullopt, ""},  // an empty text sets nothing
      {"webp-quality=80", 80, ""},
      {"webp-quality=80.0", 80, ""},  // as a file's integers read
      {"webp-quality=1", 1, ""},
      {"webp-quality=100", 100, ""},
      {"webp-quality=0", std::nullopt, "webp-quality must be between 1 and 100, got 0"},
      {"webp-quality=101", std::nullopt, "webp-quality must be between 1 and 100, got 101"},
      {"webp-quality=50.5", std::nullopt,
       "invalid value \"50.5\" for webp-quality in config: not an integer"},
      {"webp-quality=high", std::nullopt,
       "invalid value \"high\" for webp-quality in config: not an integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dotenv);
    ASSERT_TRUE(populate(c.dotenv));
    auto q = getWebPQualityFromConfig(loader);
    if (!c.message.empty()) {
      ASSERT_FALSE(q);
      EXPECT_EQ(q.error().Message(), c.message);
      // A refused quality holds no value, so the checks below must not read it.
      continue;
    }
    ASSERT_TRUE(q) << q.error().Message();
    // Both sides are optional, so one comparison covers a quality that is not set as well as a
    // given number.
    EXPECT_EQ(*q, c.quality);
  }
}

}  // namespace
}  // namespace quiltmark::cli
