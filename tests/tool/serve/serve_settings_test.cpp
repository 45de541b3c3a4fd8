// A request's settings: the merged options with its parameters laid over them, checked as
// the options are, and the entity tag that stands for them.
#include "tool/serve/serve_settings.hpp"

#include <gtest/gtest.h>

#include "tool/app/option_table.hpp"

namespace quiltmark::cli {
namespace {

const IconLimits kLimits{1024, 300};

ConfigLoader defaults() {
  return WithServeDefaults(LoaderWithDefaults());
}

Result<IconSettings> resolve(const std::vector<QueryParam>& params,
                             std::optional<std::string_view> pathFormat = "svg",
                             const ConfigLoader& base = defaults()) {
  return ResolveSettings(base, params, pathFormat, kLimits);
}

TEST(ServeSettings, WithoutParametersTheMergedOptionsHold) {
  ConfigLoader base = defaults();
  base.SetFlag("size", Value::Int(64));
  base.SetFlag("bg-color", Value::String("#fff"));
  base.SetFlag("format", Value::String("png"));
  auto s = resolve({}, std::nullopt, base);
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->format.String(), "png");
  EXPECT_EQ(s->size, 64);
  EXPECT_EQ(s->config.BackgroundColor, "#fff");
  EXPECT_EQ(s->config.Padding, DefaultConfig().Padding);
  // The format's size limit and the value limit are the server's.
  EXPECT_EQ(s->config.MaxIconSize, 1024);
  EXPECT_EQ(s->config.MaxInputLength, 300);
  auto svg = resolve({}, "svg", base);
  ASSERT_TRUE(svg);
  EXPECT_EQ(svg->format.String(), "svg");
  EXPECT_EQ(svg->config.MaxIconSize, 0);  // the library's own limit
}

TEST(ServeSettings, ParametersOverrideOneOptionEach) {
  auto s = resolve({{"size", "48"},
                    {"padding", "0.1"},
                    {"color-saturation", "0.7"},
                    {"grayscale-saturation", "0.2"},
                    {"bg-color", "#123456"},
                    {"hue-restrictions", "0,120"},
                    {"hue-restrictions", "240"},
                    {"color-lightness", "0.2, 0.6"},
                    {"grayscale-lightness", "0.1,0.5"},
                    {"png-supersampling", "4"},
                    {"max-complexity", "150"},
                    {"padding", "0.2"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->size, 48);
  EXPECT_EQ(s->config.Padding, 0.2);  // the last one given counts, as on the command line
  EXPECT_EQ(s->config.ColorSaturation, 0.7);
  EXPECT_EQ(s->config.GrayscaleSaturation, 0.2);
  EXPECT_EQ(s->config.BackgroundColor, "#123456");
  EXPECT_EQ(s->config.HueRestrictions, (std::vector<double>{0, 120, 240}));  // lists add up
  EXPECT_EQ(s->config.ColorLightnessRange.Min, 0.2);
  EXPECT_EQ(s->config.ColorLightnessRange.Max, 0.6);
  EXPECT_EQ(s->config.GrayscaleLightnessRange.Min, 0.1);
  EXPECT_EQ(s->config.GrayscaleLightnessRange.Max, 0.5);
  EXPECT_EQ(s->config.PNGSupersampling, 4);
  EXPECT_EQ(s->config.MaxComplexity, 150);
}

TEST(ServeSettings, ServesWithoutAComplexityCheckUnlessOneIsSet) {
  const ConfigLoader plain = defaults();
  ConfigLoader withFlag = defaults();
  withFlag.SetFlag("max-complexity", Value::Int(0));  // the library's own limit
  ConfigLoader fromFile = defaults();
  ASSERT_TRUE(fromFile.ReadConfig("max-complexity: 90\n", "yaml"));
  struct Case {
    std::string name;
    const ConfigLoader& base;
    std::vector<QueryParam> params;
    int64_t limit;
  };
  const Case cases[] = {
      {"serve's default", plain, {}, -1},
      {"a flag", withFlag, {}, 0},
      {"the file", fromFile, {}, 90},
      {"a parameter over the flag", withFlag, {{"max-complexity", "-1"}}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = resolve(c.params, "svg", c.base);
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ(s->config.MaxComplexity, c.limit);
  }
}

TEST(ServeSettings, EveryMalformedParameterIsRefusedWithTheToolsMessage) {
  struct Case {
    std::vector<QueryParam> params;
    std::optional<std::string_view> pathFormat;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"size", "abc"}}, "svg", R"(invalid value "abc" for parameter "size": not an integer)"},
      {{{"size", "99999999999999999999"}},
       "svg",
       R"(invalid value "99999999999999999999" for parameter "size": value out of range)"},
      {{{"size", "0"}}, "svg", "size must be positive, got 0"},
      {{{"size", "-5"}}, "svg", "size must be positive, got -5"},
      {{{"padding", ""}}, "svg", R"(invalid value "" for parameter "padding": not a number)"},
      {{{"padding", "0.9"}},
       "svg",
       "invalid configuration: padding must be between 0.0 and 0.5, got 0.900000"},
      {{{"color-saturation", "2"}},
       "svg",
       "invalid configuration: color saturation must be between 0.0 and 1.0, got 2.000000"},
      {{{"grayscale-saturation", "x"}},
       "svg",
       R"(invalid value "x" for parameter "grayscale-saturation": not a number)"},
      {{{"bg-color", "red"}},
       "svg",
       "invalid configuration: quiltmark: invalid input for background_color: must be a valid "
       "hex color in #RGB or #RRGGBB format (got: red)"},
      {{{"hue-restrictions", "0,x"}}, "svg", R"(invalid hue restriction "x": expected a number)"},
      {{{"hue-restrictions", "400"}},
       "svg",
       "invalid configuration: hue restriction at index 0 must be between 0.0 and 360.0, got "
       "400.000000"},
      {{{"color-lightness", "0.5"}},
       "svg",
       R"(invalid color-lightness format: expected 'min,max', got "0.5")"},
      {{{"color-lightness", "a,0.5"}},
       "svg",
       R"(invalid color-lightness value: invalid number "a")"},
      {{{"grayscale-lightness", "0.9,0.1"}},
       "svg",
       "invalid configuration: grayscale lightness range min must be less than max, got "
       "[0.900000, 0.100000]"},
      {{{"max-complexity", "x"}},
       "svg",
       R"(invalid value "x" for parameter "max-complexity": not an integer)"},
      {{{"png-supersampling", "1.5"}},
       "svg",
       R"(invalid value "1.5" for parameter "png-supersampling": not an integer)"},
      {{{"png-supersampling", "17"}},
       "svg",
       "invalid configuration: PNG supersampling must be between 1 and 16, got 17"},
      {{{"format", "gif"}},
       std::nullopt,
       R"(invalid value "gif" for parameter "format": must be one of "png" or "svg")"},
      {{{"format", "png"}}, "svg", R"(parameter "format" is "png" but the path asks for "svg")"},
      {{{"sise", "64"}}, "svg", R"(unknown parameter "sise")"},
      {{{"config", "/etc/passwd"}}, "svg", R"(unknown parameter "config")"},
      {{{"Size", "64"}}, "svg", R"(unknown parameter "Size")"},
      {{{"bg-color", std::string("#fff\0", 5)}},
       "svg",
       R"(parameter "bg-color" contains a NUL byte)"},
  };
  for (const auto& c : cases) {
    auto s = resolve(c.params, c.pathFormat);
    ASSERT_FALSE(s) << c.message;
    EXPECT_EQ(s.error().Message(), c.message);
  }
}

TEST(ServeSettings, AFormatParameterChoosesOnlyWhereThePathDoesNot) {
  auto png = resolve({{"format", "png"}}, std::nullopt);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->format.String(), "png");
  auto same = resolve({{"format", "svg"}}, "svg");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->format.String(), "svg");
  auto byDefault = resolve({}, std::nullopt);
  ASSERT_TRUE(byDefault);
  EXPECT_EQ(byDefault->format.String(), "svg");
}

TEST(ServeSettings, TheKeyFollowsEverySettingAndNotItsSpelling) {
  auto base = resolve({});
  ASSERT_TRUE(base);
  const std::vector<std::vector<QueryParam>> changes = {
      {{"size", "201"}},
      {{"padding", "0.1"}},
      {{"color-saturation", "0.4"}},
      {{"grayscale-saturation", "0.1"}},
      {{"bg-color", "#fff"}},
      {{"hue-restrictions", "10"}},
      {{"color-lightness", "0.4,0.7"}},
      {{"grayscale-lightness", "0.2,0.9"}},
      {{"png-supersampling", "7"}},
      {{"max-complexity", "0"}},
      {{"max-complexity", "100"}},
  };
  std::vector<std::string> keys = {base->key};
  for (const auto& change : changes) {
    auto s = resolve(change);
    ASSERT_TRUE(s) << change.front().name;
    keys.push_back(s->key);
    EXPECT_NE(IconETag(*s, "alice"), IconETag(*base, "alice")) << change.front().name;
  }
  auto png = resolve({}, "png");
  ASSERT_TRUE(png);
  keys.push_back(png->key);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end());

  // The same settings written otherwise are the same settings.
  auto spelled = resolve({{"size", "+200"},
                          {"padding", "0.080"},
                          {"color-lightness", "0.4,0.8"},
                          {"max-complexity", "-5"}});  // as much no check as -1
  ASSERT_TRUE(spelled);
  EXPECT_EQ(spelled->key, base->key);
  EXPECT_EQ(IconETag(*spelled, "alice"), IconETag(*base, "alice"));
  EXPECT_NE(IconETag(*base, "alice"), IconETag(*base, "alice2"));
}

// Caches everywhere hold icons under these tags for a year: a tag must not change for the
// same value and settings until the major version, and with it the output, does.
TEST(ServeSettings, TheEntityTagOfAKnownIconStaysPut) {
  auto svg = resolve({});
  auto png = resolve({{"size", "64"}}, "png");
  ASSERT_TRUE(svg);
  ASSERT_TRUE(png);
  EXPECT_EQ(IconETag(*svg, "alice@example.com"), "\"5d43eaf0640b4f318fcdc613a6f6198db433fd24\"");
  EXPECT_EQ(IconETag(*png, "alice@example.com"), "\"41a4286b75f58331ce1b497f9573801351d239fb\"");
}

}  // namespace
}  // namespace quiltmark::cli
