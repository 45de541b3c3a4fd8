// A request's settings: the merged options with its parameters laid over them, checked as
// the options are, and the entity tag that stands for them.
#include "tool/serve/serve_settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "quiltmark/version.hpp"
#include "support/library_output.hpp"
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
  return ResolveSettings(base, params, FormatSource{.path = pathFormat}, kLimits);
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
                    {"bg-color", "123456"},  // '#' may be left out
                    {"hue-restrictions", "0,120"},
                    {"hue-restrictions", "240"},
                    {"color-lightness", "0.2, 0.6"},
                    {"grayscale-lightness", "0.1,0.5"},
                    {"png-supersampling", "4"},
                    {"max-complexity", "150"},
                    {"radius", "0.3"},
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
  EXPECT_EQ(s->config.Radius, 0.3);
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
      {{{"radius", "round"}},
       "svg",
       R"(invalid value "round" for parameter "radius": not a number)"},
      {{{"radius", "0.51"}},
       "png",
       "invalid configuration: radius must be between 0.0 and 0.5, got 0.510000"},
      {{{"radius", "-1e-9"}},
       "svg",
       "invalid configuration: radius must be between 0.0 and 0.5, got -0.000000"},
      {{{"radius", "nan"}},
       "svg",
       "invalid configuration: radius must be between 0.0 and 0.5, got NaN"},
      {{{"radius", "-inf"}},
       "svg",
       "invalid configuration: radius must be between 0.0 and 0.5, got -Inf"},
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
      {{{"bg-color", "ff00"}},
       "svg",
       "invalid configuration: quiltmark: invalid input for background_color: must be a valid "
       "hex color in #RGB or #RRGGBB format (got: ff00)"},
      {{{"bg-color", "#ff0000ff"}},
       "svg",
       "invalid configuration: quiltmark: invalid input for background_color: must be a valid "
       "hex color in #RGB or #RRGGBB format (got: #ff0000ff)"},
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
       R"(invalid value "gif" for parameter "format": must be one of "png", "svg" or "webp")"},
      {{{"format", "png"}}, "svg", R"(parameter "format" is "png" but the path asks for "svg")"},
      {{{"format", "auto"}},
       "webp",
       R"(parameter "format" is "auto" but the path asks for "webp")"},
      {{{"webp-quality", "0"}}, "webp", "webp-quality must be between 1 and 100, got 0"},
      {{{"webp-quality", "101"}}, "webp", "webp-quality must be between 1 and 100, got 101"},
      {{{"webp-quality", "-80"}}, "svg", "webp-quality must be between 1 and 100, got -80"},
      {{{"webp-quality", "abc"}},
       "webp",
       R"(invalid value "abc" for parameter "webp-quality": not an integer)"},
      {{{"webp-quality", ""}},
       "png",
       R"(invalid value "" for parameter "webp-quality": not an integer)"},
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

std::string cacheKeyOf(const IconSettings& s, std::string_view value) {
  std::string key;
  IconCacheKey(s, value, key);
  return key;
}

std::string bytesOf(const IconSettings& s, const std::string& value) {
  if (s.format.Value() == Format::WEBP) {
    return testing::LibraryWebP(value, s.size, s.webpQuality, s.config);
  }
  return testing::LibraryOutput(value, s.size, s.format.Value() == Format::PNG, s.config);
}

// Every keyed option, including any added later, is in the keys by what it changes, in each
// raster format (a setting may matter to one format only): an option that changes the bytes
// changes the entity tag and the cache key exactly where it changes the bytes; one that changes
// only whether an icon is given changes the cache key alone; one that changes nothing changes
// neither.
TEST(ServeSettings, EveryOptionIsInTheKeysByWhatItChanges) {
  // A valid value other than the default, for each keyed option.
  const std::map<std::string, std::string, std::less<>> samples = {
      {"size", "65"},
      {"format", "svg"},
      {"webp-quality", "80"},
      {"padding", "0.2"},
      {"color-saturation", "0.9"},
      {"grayscale-saturation", "0.6"},
      {"bg-color", "#123456"},
      {"hue-restrictions", "200"},
      {"color-lightness", "0.1,0.3"},
      {"grayscale-lightness", "0.2,0.3"},
      {"png-supersampling", "2"},
      {"max-complexity", "200"},  // above any score: it refuses none of the values below
      // A circle: smaller radii cut off only the background's corners, and these have none.
      {"radius", "0.5"},
  };
  // user97 has grey shapes, which only the grayscale settings change.
  const std::vector<std::string> values = {"alice", "user97"};
  std::map<std::string, bool> bytesChangeIn;  // some format, by option
  for (const char* format : {"png", "webp"}) {
    SCOPED_TRACE(format);
    ConfigLoader base = defaults();
    base.SetFlag("format", Value::String(format));
    base.SetFlag("size", Value::Int(64));
    auto before = resolve({}, std::nullopt, base);
    ASSERT_TRUE(before) << before.error().Message();
    for (const OptionRow& row : GlobalOptionRows()) {
      if (!row.keyed) continue;
      SCOPED_TRACE(row.name);
      const auto sample = samples.find(row.name);
      ASSERT_NE(sample, samples.end())
          << "a new option: give it a sample here, and if it changes no bytes, say so in the "
             "list of exceptions in src/tool/serve/serve_settings.cpp";
      auto after = resolve({{row.name, sample->second}}, std::nullopt, base);
      ASSERT_TRUE(after) << after.error().Message();
      bool bytesChange = false;
      for (const std::string& v : values) bytesChange |= bytesOf(*after, v) != bytesOf(*before, v);
      bytesChangeIn[row.name] |= bytesChange;
      const bool tagChanges = IconETag(*after, "alice") != IconETag(*before, "alice");
      const bool cacheKeyChanges = cacheKeyOf(*after, "alice") != cacheKeyOf(*before, "alice");
      switch (KeyRoleOf(row.name)) {
        case KeyRole::Bytes:
          EXPECT_EQ(tagChanges, bytesChange);
          EXPECT_EQ(cacheKeyChanges, bytesChange);
          break;
        case KeyRole::Answer:
          EXPECT_FALSE(bytesChange);
          EXPECT_FALSE(tagChanges);
          EXPECT_TRUE(cacheKeyChanges);
          break;
        case KeyRole::None:
          EXPECT_FALSE(bytesChange);
          EXPECT_FALSE(tagChanges);
          EXPECT_FALSE(cacheKeyChanges);
          break;
      }
    }
  }
  // Each option that changes bytes changes them in one of the formats at least: else its
  // sample is a poor one, or the option is not Bytes.
  for (const auto& [name, changes] : bytesChangeIn) {
    if (KeyRoleOf(name) == KeyRole::Bytes) {
      EXPECT_TRUE(changes) << name << ": a poor sample";
    }
  }
}

// The complexity limit is in the cache key by its effect: 0 is the library's 100, and every
// negative value is no check; it never changes the tag.
TEST(ServeSettings, TheComplexityLimitIsCachedByItsEffect) {
  const std::vector<std::vector<std::string>> groups = {{"0", "100", "+100"}, {"-1", "-5"}, {"7"}};
  std::vector<std::string> cacheKeys;
  for (const auto& group : groups) {
    std::optional<std::string> first;
    for (const std::string& limit : group) {
      auto s = resolve({{"max-complexity", limit}});
      ASSERT_TRUE(s) << s.error().Message();
      EXPECT_EQ(IconETag(*s, "alice"), IconETag(*resolve({}), "alice")) << limit;
      if (!first) {
        first = cacheKeyOf(*s, "alice");
        cacheKeys.push_back(*first);
      }
      EXPECT_EQ(cacheKeyOf(*s, "alice"), *first) << limit;
    }
  }
  std::sort(cacheKeys.begin(), cacheKeys.end());
  EXPECT_EQ(std::unique(cacheKeys.begin(), cacheKeys.end()), cacheKeys.end());
}

// Each group spells one set of settings several ways: one tag and one cache entry for the
// group, another for every other group.
TEST(ServeSettings, SpellingsOfTheSameSettingsShareTheirKeys) {
  struct Spelling {
    std::vector<QueryParam> params;
    std::optional<std::string_view> pathFormat = "svg";
  };
  const std::vector<std::vector<Spelling>> groups = {
      {{{}},
       {{{"size", "+200"}, {"padding", "0.080"}}},
       {{{"bg-color", ""}, {"hue-restrictions", ""}}},
       {{{"png-supersampling", "9"}}},
       {{{"format", "svg"}}, std::nullopt},
       {{}, std::nullopt},
       // Square corners draw what was drawn before the radius existed, under the same tag.
       {{{"radius", "0"}}},
       {{{"radius", "-0"}}},
       {{{"radius", "0.000"}}}},
      // The WebP quality is read only for WebP, and changes nothing else.
      {{{}, "png"},
       {{{"format", "png"}}, std::nullopt},
       {{{"png-supersampling", "16"}}, "png"},
       {{{"webp-quality", "80"}}, "png"}},
      {{{}, "webp"}, {{{"format", "webp"}}, std::nullopt}, {{{"png-supersampling", "3"}}, "webp"}},
      {{{{"webp-quality", "80"}}, "webp"}, {{{"webp-quality", "+080"}}, "webp"}},
      {{{{"webp-quality", "81"}}, "webp"}},
      {{{{"bg-color", "#FFF"}}},
       {{{"bg-color", "#fff"}}},
       {{{"bg-color", "#ffffff"}}},
       {{{"bg-color", "FFF"}}},
       {{{"bg-color", "#FfFfFf"}}},
       {{{"bg-color", "ffffff"}}}},
      {{{{"bg-color", "ff0000"}}}, {{{"bg-color", "#F00"}}}, {{{"bg-color", "f00"}}}},
      {{{{"hue-restrictions", "0,120"}}},
       {{{"hue-restrictions", "0.0,1.2e2"}}},
       {{{"hue-restrictions", "0"}, {"hue-restrictions", "120"}}}},
      {{{{"hue-restrictions", "120,0"}}}},  // the order of the hues is kept
      {{{{"color-lightness", "0.4,0.7"}}}, {{{"color-lightness", " 0.40 , .7"}}}},
      {{{{"grayscale-lightness", "0.4,0.7"}}}},
      {{{{"radius", "0.25"}}}, {{{"radius", ".250"}}}},
      {{{{"radius", "0.5"}}}},
  };
  std::vector<std::string> tags, cacheKeys;
  for (const auto& group : groups) {
    std::optional<std::string> tag, cacheKey;
    for (const Spelling& spelling : group) {
      auto s = resolve(spelling.params, spelling.pathFormat);
      ASSERT_TRUE(s) << s.error().Message();
      if (!tag) {
        tag = IconETag(*s, "alice");
        cacheKey = cacheKeyOf(*s, "alice");
        tags.push_back(*tag);
        cacheKeys.push_back(*cacheKey);
        continue;
      }
      EXPECT_EQ(IconETag(*s, "alice"), *tag) << s->bytesKey;
      EXPECT_EQ(cacheKeyOf(*s, "alice"), *cacheKey) << s->bytesKey;
    }
  }
  for (auto* keys : {&tags, &cacheKeys}) {
    std::sort(keys->begin(), keys->end());
    EXPECT_EQ(std::unique(keys->begin(), keys->end()), keys->end());
  }
  auto s = resolve({});
  ASSERT_TRUE(s);
  EXPECT_NE(IconETag(*s, "alice"), IconETag(*s, "alice2"));
  EXPECT_NE(cacheKeyOf(*s, "alice"), cacheKeyOf(*s, "alice2"));
}

// Caches everywhere hold icons under these tags for a year: a tag must not change for the
// same value and settings until the bytes do (a new major version, or for PNG and WebP a new
// encoder version).
TEST(ServeSettings, TheEntityTagOfAKnownIconStaysPut) {
  auto svg = resolve({});
  auto png = resolve({{"size", "64"}}, "png");
  ASSERT_TRUE(svg);
  ASSERT_TRUE(png);
  EXPECT_EQ(IconETag(*svg, "alice@example.com"), "\"d29c2229309f33ae9ebf859aa40f1e2424d30f94\"");
  // A PNG tag names the libpng that frames the file too.
  if (EncoderVersion("png") == "quiltmark-png/1 libpng/1.6.39") {
    EXPECT_EQ(IconETag(*png, "alice@example.com"), "\"c949d7ddce3d81ab86228afc6594a3e1d99f1416\"");
  }
  // A WebP tag names the libwebp that wrote the file, whose version may change its bytes.
  auto webp = resolve({{"size", "64"}}, "webp");
  auto lossy = resolve({{"size", "64"}, {"webp-quality", "80"}}, "webp");
  ASSERT_TRUE(webp);
  ASSERT_TRUE(lossy);
  EXPECT_TRUE(EncoderVersion("webp").starts_with("quiltmark-webp/1 libwebp/"));
  EXPECT_TRUE(webp->bytesKey.starts_with(std::string(EncoderVersion("webp")) + "\n"))
      << webp->bytesKey;
  if (EncoderVersion("webp") == "quiltmark-webp/1 libwebp/1.2.4") {
    EXPECT_EQ(IconETag(*webp, "alice@example.com"), "\"ab3052f59cc03735263b016948ee0c2e63dc58bd\"");
    EXPECT_EQ(IconETag(*lossy, "alice@example.com"),
              "\"e1f69480f478091573f9708f062cf510995ec2a9\"");
  }
}

}  // namespace
}  // namespace quiltmark::cli
