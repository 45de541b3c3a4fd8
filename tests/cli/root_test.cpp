/*
 * Tests the pieces behind the command line: the format flag, the version text, number scanning,
 * the settings and icon rendering. The settings tests share a fixture that puts dotenv text over a
 * set of defaults in a ConfigLoader and passes it to populateConfigFromFlags, which returns a
 * configuration and size or the first failing check's message. The format is read separately from
 * the same loader, so those tests must fill the loader before they ask for it.
 */
#include "cli/root.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/config_loader.hpp"
#include "cli/numscan.hpp"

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
    // "png" was set before the loop, so finding it again after each refusal shows that a failed
    // Set leaves the old value in place.
    auto st = f.Set(bad);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "must be one of \"png\" or \"svg\"");
    EXPECT_EQ(f.String(), "png");
  }
}

TEST(VersionStringTest, FourFormsByWhichStampsAreSet) {
  struct Case {
    BuildInfo build;
    std::string text;
  };
  // The word "unknown" switches off the commit and the date separately, which gives the four
  // forms. The version is printed as it stands, even when empty, which leaves a blank after
  // "version".
  const Case cases[] = {
      {{"dev", "unknown", "unknown"}, "quiltmark version dev\n"},
      {{"1.2.0", "abc123", "unknown"}, "quiltmark version 1.2.0\nBuilt from commit abc123\n"},
      {{"1.2.0", "unknown", "2024-05-01"}, "quiltmark version 1.2.0\nBuilt on 2024-05-01\n"},
      {{"1.2.0", "abc123", "2024-05-01"},
       "quiltmark version 1.2.0\nBuilt from commit abc123 on 2024-05-01\n"},
      // Only the exact word "unknown" means not provided.
      {{"dev", "Unknown", "unknown"}, "quiltmark version dev\nBuilt from commit Unknown\n"},
      {{"", "unknown", "unknown"}, "quiltmark version \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(getVersionString(c.build), c.text);
  }
}

TEST(VersionStringTest, CompiledInStampsComeFromTheBuild) {
  // Called without an argument, getVersionString uses the stamps compiled into it. The test's
  // macros must therefore carry the same values as the build of that code.
  EXPECT_EQ(getVersionString(),
            getVersionString(BuildInfo{QUILTMARK_TEST_STAMP_VERSION, QUILTMARK_TEST_STAMP_COMMIT,
                                       QUILTMARK_TEST_STAMP_BUILD_DATE}));
}

TEST(VersionOptionTest, EmptyVersionRemovesTheOption) {
  std::ostringstream out, err;
  Tool tool(BuildInfo{"", "unknown", "unknown"}, out, err);
  const char* help[] = {"quiltmark", "--help"};
  // The same tool runs twice with separate streams: help is expected on out with status 0, and the
  // later failure on err with status 1.
  EXPECT_EQ(tool.Run(2, help), 0);
  EXPECT_EQ(out.str().find("--version"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("--help"), std::string::npos);

  const char* version[] = {"quiltmark", "--version"};
  EXPECT_EQ(tool.Run(2, version), 1);
  // rfind with position 0 can only match at the very start, so this is a prefix test and any text
  // after the first line is accepted.
  EXPECT_EQ(err.str().rfind("Error: unknown flag: --version\n", 0), 0u) << err.str();
}

TEST(ScanLeadingFloatTest, ReadsTheNumberAtTheStart) {
  struct Case {
    const char* text;
    double value;
  };
  // Leading blanks, a sign and a missing digit on one side of the point are all accepted. Scanning
  // stops at the first character that can't continue the number, so "\t12 13" gives 12 and not an
  // error.
  const Case cases[] = {{"120", 120}, {"120deg", 120}, {"  -30.5x", -30.5}, {"+7", 7},
                        {".5", 0.5},  {"1e2", 100},    {"1e", 1},           {"0,120", 0},
                        {"3.", 3},    {"\t12 13", 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = ScanLeadingFloat(c.text);
    ASSERT_TRUE(v) << v.error().Message();
    EXPECT_DOUBLE_EQ(*v, c.value);
  }
  // A sign or a point alone has no digits and so is no number, and digits further on, as in
  // "deg120", do not count.
  for (const char* bad : {"x", "", "  ", "-", ".", "deg120"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ScanLeadingFloat(bad));
  }
}

// populateConfigFromFlags over a loader whose values come from a dotenv text, with the
// tool's defaults.
class PopulateTest : public ::testing::Test {
 protected:
  Result<ConfigAndSize> populate(const std::string& dotenv) {
    // A new loader for each call keeps the values of an earlier text from showing through, which
    // matters to the tests that call this in a loop.
    loader = ConfigLoader();
    loader.SetDefault("size", Value::Int(200));
    loader.SetDefault("padding", Value::Float(0.08));
    loader.SetDefault("color-saturation", Value::Float(0.5));
    loader.SetDefault("grayscale-saturation", Value::Float(0.0));
    loader.SetDefault("png-supersampling", Value::Int(8));
    loader.SetDefault("color-lightness", Value::String("0.4,0.8"));
    loader.SetDefault("grayscale-lightness", Value::String("0.3,0.9"));
    loader.SetDefault("format", Value::String("svg"));
    // This is EXPECT and not ASSERT because a fatal assertion returns without a value, which does
    // not compile in a function that has a result.
    EXPECT_TRUE(loader.ReadConfig(dotenv, "dotenv"));
    return populateConfigFromFlags(loader);
  }
  ConfigLoader loader;
};

TEST_F(PopulateTest, DefaultsGiveTheLibraryDefaults) {
  auto r = populate("");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->size, 200);
  const Config def = DefaultConfig();
  // The comparison is exact, so the defaults set in the fixture must be the very numbers that
  // DefaultConfig uses; a change to one side has to be made on the other.
  EXPECT_EQ(r->config.Padding, def.Padding);
  EXPECT_EQ(r->config.ColorSaturation, def.ColorSaturation);
  EXPECT_EQ(r->config.ColorLightnessRange.Min, def.ColorLightnessRange.Min);
  EXPECT_EQ(r->config.ColorLightnessRange.Max, def.ColorLightnessRange.Max);
  EXPECT_EQ(r->config.GrayscaleLightnessRange.Min, def.GrayscaleLightnessRange.Min);
  EXPECT_EQ(r->config.GrayscaleLightnessRange.Max, def.GrayscaleLightnessRange.Max);
  EXPECT_TRUE(r->config.HueRestrictions.empty());
  EXPECT_EQ(r->config.BackgroundColor, "");
  EXPECT_EQ(r->config.PNGSupersampling, 8);
}

TEST_F(PopulateTest, ValuesReachTheirFields) {
  // The text also covers loose spelling: blanks around the lightness bounds are dropped, and hues
  // are split at blanks and read by their leading number, so "120deg" becomes 120.
  auto r = populate(
      "size=64\npadding=0.1\ncolor-saturation=0.7\ngrayscale-saturation=0.2\n"
      "bg-color=#a1b2c3\npng-supersampling=4\ncolor-lightness= 0.2 , 0.7 \n"
      "grayscale-lightness=0.1,0.5\nhue-restrictions=0 120deg 240\n");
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
}

TEST_F(PopulateTest, AnEmptyLightnessKeepsTheDefaultRange) {
  auto r = populate("color-lightness=\"\"\n");
  // An empty file value is still a value: it reads as empty text.
  ASSERT_TRUE(r) << r.error().Message();
  // The range 0.4 to 0.8 is expected although the file's empty text has replaced the loader's
  // default, so empty text must count as no range given and not as a malformed pair.
  EXPECT_EQ(r->config.ColorLightnessRange.Min, 0.4);
  EXPECT_EQ(r->config.ColorLightnessRange.Max, 0.8);
}

TEST_F(PopulateTest, Failures) {
  struct Case {
    std::string dotenv;
    std::string message;
  };
  // Text that is not a number reads as 0 for integer settings, so "size=abc" fails as size 0 and
  // "png-supersampling=x" as 0 samples. A lightness pair is first split at commas and must have
  // two parts; then both parts are parsed and their errors joined by a newline, so "," reports two
  // empty numbers. Values that parse but break a rule, such as 0.8,0.4, are caught later, under
  // the prefix "invalid configuration".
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
  // Here populate is called for what it leaves in the loader, and its result is dropped.
  populate("");
  auto f = getFormatFromConfig(loader);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->String(), "svg");
  populate("format=png");
  f = getFormatFromConfig(loader);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->String(), "png");
  // An empty format is refused like a wrong one; it does not fall back to the default svg.
  for (const char* bad : {"format=gif", "format=PNG", "format=\"\""}) {
    SCOPED_TRACE(bad);
    populate(bad);
    f = getFormatFromConfig(loader);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().Message(), "invalid format in config: must be one of \"png\" or \"svg\"");
  }
}

TEST(RenderIconTest, AnIconWithoutModelFailsInEitherFormat) {
  // A default-constructed icon carries no data, so both renderers must return an error, each
  // wrapped with the name of its format.
  const Icon empty;
  auto svg = renderIcon(empty, FormatFlag("svg"));
  ASSERT_FALSE(svg);
  EXPECT_EQ(svg.error().Message(),
            "failed to generate SVG: quiltmark: invalid icon: icon data is nil");
  auto png = renderIcon(empty, FormatFlag("png"));
  ASSERT_FALSE(png);
  EXPECT_EQ(png.error().Message(),
            "failed to generate PNG: quiltmark: invalid icon: icon data is nil");
  // FormatFlag's constructor lets through a name that Set would refuse, which is how the test
  // reaches the unsupported case.
  auto other = renderIcon(empty, FormatFlag("gif"));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(), "unsupported format: gif");
}

}  // namespace
}  // namespace quiltmark::cli
