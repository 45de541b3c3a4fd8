/*
 * Pins the rules a Config must keep, the wording of the refusals, and the way its values reach the
 * engine. Most tests take a record from edited() and hand it to Validate() or
 * toEngineColorConfig(). Validate() names a single broken rule, so the tests fix the order of the
 * rules as well as their texts. toEngineColorConfig() refuses invalid records too and puts a
 * prefix before the message. The last tests cover the effective limits and the match between the
 * library's defaults and the engine's.
 */
#include "quiltmark/config.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "library/config_internal.hpp"

namespace quiltmark {
namespace {

using Edit = std::function<void(Config&)>;

// Each call changes a fresh copy of the defaults, so no edit leaks into the next case. Since the
// defaults are valid, a refusal can only come from the fields the edit touched.
Config edited(const Edit& edit) {
  Config c = DefaultConfig();
  edit(c);
  return c;
}

TEST(LibraryConfigTest, DefaultsAreValidAndAsDocumented) {
  const Config c = DefaultConfig();
  EXPECT_TRUE(c.Validate().has_value());
  EXPECT_EQ(c.ColorSaturation, 0.5);
  EXPECT_EQ(c.GrayscaleSaturation, 0.0);
  EXPECT_EQ(c.ColorLightnessRange.Min, 0.4);
  EXPECT_EQ(c.ColorLightnessRange.Max, 0.8);
  EXPECT_EQ(c.GrayscaleLightnessRange.Min, 0.3);
  EXPECT_EQ(c.GrayscaleLightnessRange.Max, 0.9);
  EXPECT_TRUE(c.HueRestrictions.empty());
  EXPECT_EQ(c.Padding, 0.08);
  EXPECT_EQ(c.BackgroundColor, "");
  EXPECT_EQ(c.PNGSupersampling, 8);
  EXPECT_EQ(c.MaxIconSize, 0);
  EXPECT_EQ(c.MaxInputLength, 0);
  EXPECT_EQ(c.MaxComplexity, 0);
  EXPECT_EQ(c.Radius, 0.0);
}

// A record with several faults gets one message, so rows that break more than one field pin which
// rule comes first: colour saturation before grey saturation, padding before radius, and radius
// before hue.
TEST(LibraryConfigTest, FirstBrokenRuleIsReported) {
  struct Case {
    const char* name;
    Edit edit;
    std::string want;
  };
  // Numbers are printed with six decimals while the check uses the full value: a radius of
  // 0.5000001 is refused although its message shows 0.500000. Infinity is written as +Inf.
  const std::vector<Case> cases = {
      {"colour saturation, and grey too",
       [](Config& c) {
         c.ColorSaturation = 1.5;
         c.GrayscaleSaturation = -1;
       },
       "color saturation must be between 0.0 and 1.0, got 1.500000"},
      {"grey saturation", [](Config& c) { c.GrayscaleSaturation = -0.25; },
       "grayscale saturation must be between 0.0 and 1.0, got -0.250000"},
      {"colour range equal",
       [](Config& c) {
         // Equal ends are refused as well, because min has to be strictly below max.
         c.ColorLightnessRange = {0.5, 0.5};
       },
       "color lightness range min must be less than max, got [0.500000, 0.500000]"},
      {"colour range reversed",
       [](Config& c) {
         c.ColorLightnessRange = {0.9, 0.4};
       },
       "color lightness range min must be less than max, got [0.900000, 0.400000]"},
      {"colour range value below 0",
       [](Config& c) {
         // The ends are in order here, -0.1 below 0.4, which leaves the value rule as the only one
         // broken.
         c.ColorLightnessRange = {-0.1, 0.4};
       },
       "color lightness range values must be between 0.0 and 1.0, got [-0.100000, 0.400000]"},
      {"grey range value above 1",
       [](Config& c) {
         c.GrayscaleLightnessRange = {0.3, 1.2};
       },
       "grayscale lightness range values must be between 0.0 and 1.0, got [0.300000, 1.200000]"},
      {"grey range reversed",
       [](Config& c) {
         c.GrayscaleLightnessRange = {0.9, 0.3};
       },
       "grayscale lightness range min must be less than max, got [0.900000, 0.300000]"},
      {"padding", [](Config& c) { c.Padding = 0.51; },
       "padding must be between 0.0 and 0.5, got 0.510000"},
      {"radius above a half", [](Config& c) { c.Radius = 0.5000001; },
       "radius must be between 0.0 and 0.5, got 0.500000"},
      {"radius below 0", [](Config& c) { c.Radius = -0.01; },
       "radius must be between 0.0 and 0.5, got -0.010000"},
      {"radius infinite", [](Config& c) { c.Radius = std::numeric_limits<double>::infinity(); },
       "radius must be between 0.0 and 0.5, got +Inf"},
      {"padding before radius before hue",
       [](Config& c) {
         c.Padding = 0.6;
         c.Radius = 0.6;
         c.HueRestrictions = {999};
       },
       "padding must be between 0.0 and 0.5, got 0.600000"},
      {"radius before hue",
       [](Config& c) {
         c.Radius = 0.6;
         c.HueRestrictions = {999};
       },
       "radius must be between 0.0 and 0.5, got 0.600000"},
      {"hue at index 1",
       [](Config& c) {
         // Indexes count from 0 and the first bad hue is the one reported: 30 passes, 400 at index
         // 1 is named, and -5 at index 2 is not mentioned.
         c.HueRestrictions = {30, 400, -5};
       },
       "hue restriction at index 1 must be between 0.0 and 360.0, got 400.000000"},
      {"supersampling 0", [](Config& c) { c.PNGSupersampling = 0; },
       "PNG supersampling must be between 1 and 16, got 0"},
      {"supersampling 17", [](Config& c) { c.PNGSupersampling = 17; },
       "PNG supersampling must be between 1 and 16, got 17"},
      {"padding before hue before supersampling before background",
       [](Config& c) {
         // All four fields are broken, but this row proves only that padding comes before the
         // other three, not their order among themselves.
         c.Padding = -1;
         c.HueRestrictions = {999};
         c.PNGSupersampling = 0;
         c.BackgroundColor = std::string("x");
       },
       "padding must be between 0.0 and 0.5, got -1.000000"},
  };
  for (const auto& c : cases) {
    const Config cfg = edited(c.edit);
    const Status st = cfg.Validate();
    ASSERT_FALSE(st.has_value()) << c.name;
    EXPECT_EQ(st.error().Message(), c.want) << c.name;
    // Range errors carry no typed kind, so callers have just the message; a bad background colour
    // differs and carries ErrInvalidInput.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(st.error().Kind())) << c.name;
  }
}

// Comparisons such as less-than are false for NaN, so a check that looks for values below 0 or
// above 1 would let it through. The rules have to be phrased so that NaN fails, for instance by
// negating the test for being inside the range.
TEST(LibraryConfigTest, NaNFailsEveryRangeRuleWithItsOwnMessage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    Edit edit;
    std::string want;
  } cases[] = {
      {[nan](Config& c) { c.ColorSaturation = nan; },
       "color saturation must be between 0.0 and 1.0, got NaN"},
      {[nan](Config& c) { c.GrayscaleSaturation = nan; },
       "grayscale saturation must be between 0.0 and 1.0, got NaN"},
      {[nan](Config& c) {
         // NaN is neither below nor above 0.5, yet the answer must be the value rule's message and
         // not the one about min and max.
         c.ColorLightnessRange = {nan, 0.5};
       },
       "color lightness range values must be between 0.0 and 1.0, got [NaN, 0.500000]"},
      {[nan](Config& c) {
         c.GrayscaleLightnessRange = {0.2, nan};
       },
       "grayscale lightness range values must be between 0.0 and 1.0, got [0.200000, NaN]"},
      {[nan](Config& c) { c.Padding = nan; }, "padding must be between 0.0 and 0.5, got NaN"},
      {[nan](Config& c) { c.Radius = nan; }, "radius must be between 0.0 and 0.5, got NaN"},
      {[nan](Config& c) {
         c.HueRestrictions = {10, nan};
       },
       "hue restriction at index 1 must be between 0.0 and 360.0, got NaN"},
  };
  for (const auto& c : cases) {
    const Status st = edited(c.edit).Validate();
    ASSERT_FALSE(st.has_value()) << c.want;
    EXPECT_EQ(st.error().Message(), c.want);
  }
}

// Limits are inclusive at both ends. Negative zero compares equal to 0, so a radius of -0.0 passes
// as well.
TEST(LibraryConfigTest, BoundaryValuesPass) {
  const std::vector<Edit> passing = {
      [](Config& c) { c.Padding = 0.5; },
      [](Config& c) { c.Padding = 0; },
      [](Config& c) { c.Radius = 0.5; },
      [](Config& c) { c.Radius = -0.0; },
      [](Config& c) {
        c.HueRestrictions = {0, 360};
      },
      [](Config& c) { c.PNGSupersampling = 1; },
      [](Config& c) { c.PNGSupersampling = 16; },
      [](Config& c) {
        c.ColorSaturation = 0;
        c.GrayscaleSaturation = 1;
      },
      [](Config& c) {
        c.ColorLightnessRange = {0, 1};
      },
  };
  for (size_t i = 0; i < passing.size(); ++i) {
    const Status st = edited(passing[i]).Validate();
    EXPECT_TRUE(st.has_value()) << "case " << i << ": " << (st ? "" : st.error().Message());
  }
}

// Validate() and isValidHexColor() must agree on each text. Three or six digits pass, four or
// eight do not, so no alpha can be given. A matcher not anchored at both ends would take the last
// two bad texts, which hold #fff with a line break after it or a space before it.
TEST(LibraryConfigTest, BackgroundColourTexts) {
  for (const char* ok : {"", "#fff", "#FFFFFF", "#a1b2c3"}) {
    EXPECT_TRUE(isValidHexColor(ok)) << ok;
    EXPECT_TRUE(edited([&](Config& c) { c.BackgroundColor = ok; }).Validate().has_value()) << ok;
  }
  for (const char* bad : {"#ffff", "#ffffff80", "fff", "#ggg", "#fff\n", " #fff"}) {
    EXPECT_FALSE(isValidHexColor(bad)) << bad;
    const Status st = edited([&](Config& c) { c.BackgroundColor = bad; }).Validate();
    ASSERT_FALSE(st.has_value()) << bad;
    EXPECT_EQ(st.error().Message(),
              std::string("quiltmark: invalid input for background_color: must be a valid hex "
                          "color in #RGB or #RRGGBB format (got: ") +
                  bad + ")");
    const auto* kind = st.error().As<ErrInvalidInput>();
    ASSERT_NE(kind, nullptr) << bad;
    EXPECT_EQ(kind->Field, "background_color");
    EXPECT_EQ(kind->Value, bad);
  }
}

// Every value set here differs from its default, so a field the mapping forgot would show up.
TEST(LibraryConfigTest, EngineColourSettingsCopyEveryField) {
  Config c = DefaultConfig();
  c.ColorSaturation = 0.7;
  c.GrayscaleSaturation = 0.1;
  c.ColorLightnessRange = {0.2, 0.6};
  c.GrayscaleLightnessRange = {0.15, 0.95};
  c.HueRestrictions = {90, 270};
  c.Padding = 0.2;
  c.Radius = 0.3;
  c.BackgroundColor = "#336699";  // red 51, green 102, blue 153

  const auto out = toEngineColorConfig(c);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->ColorSaturation, 0.7);
  EXPECT_EQ(out->GrayscaleSaturation, 0.1);
  EXPECT_EQ(out->ColorLightness.Min, 0.2);
  EXPECT_EQ(out->ColorLightness.Max, 0.6);
  EXPECT_EQ(out->GrayscaleLightness.Min, 0.15);
  EXPECT_EQ(out->GrayscaleLightness.Max, 0.95);
  EXPECT_EQ(out->Hues, (std::vector<double>{90, 270}));  // still degrees
  EXPECT_EQ(out->IconPadding, 0.2);
  EXPECT_EQ(out->CornerRadius, 0.3);
  ASSERT_TRUE(out->BackColor.has_value());
  EXPECT_EQ(out->BackColor->A, 255);
  EXPECT_EQ(out->BackColor->String(), "#326699");  // the way back to RGB truncates red

  const auto none = toEngineColorConfig(DefaultConfig());
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->BackColor.has_value());
}

// The mapping validates too, so an invalid record gives an error instead of settings. The cause
// stays whole beneath the prefix and can be read through Unwrap().
TEST(LibraryConfigTest, EngineColourSettingsRefuseAnInvalidRecord) {
  const auto out = toEngineColorConfig(edited([](Config& c) { c.ColorSaturation = 2; }));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Message(),
            "invalid configuration: color saturation must be between 0.0 and 1.0, got 2.000000");
  ASSERT_NE(out.error().Unwrap(), nullptr);
  EXPECT_EQ(out.error().Unwrap()->Message(),
            "color saturation must be between 0.0 and 1.0, got 2.000000");

  const auto bg = toEngineColorConfig(edited([](Config& c) { c.BackgroundColor = "#ffff"; }));
  ASSERT_FALSE(bg.has_value());
  EXPECT_TRUE(bg.error().Is<ErrInvalidInput>());  // the kind stays reachable under the prefix
}

// The sign of a setting decides its meaning: below 0 gives -1 whatever the number, 0 picks the
// built-in limit, and a positive number is taken as it is. So -5 becomes -1, 0 becomes 4096,
// 1048576 (1024 * 1024) or 100, and 10 stays 10.
TEST(LibraryConfigTest, EffectiveLimits) {
  struct Case {
    int64_t field;
    int64_t wantSize, wantLength, wantComplexity;
  };
  const std::vector<Case> cases = {
      {-5, -1, -1, -1},
      {-1, -1, -1, -1},
      {0, 4096, 1048576, 100},
      {10, 10, 10, 10},
  };
  for (const auto& c : cases) {
    Config cfg = DefaultConfig();
    cfg.MaxIconSize = cfg.MaxInputLength = cfg.MaxComplexity = c.field;
    EXPECT_EQ(effectiveMaxIconSize(cfg), c.wantSize) << c.field;
    EXPECT_EQ(effectiveMaxInputLength(cfg), c.wantLength) << c.field;
    EXPECT_EQ(effectiveMaxComplexity(cfg), c.wantComplexity) << c.field;
  }
}

// Changing a default on one side only, in DefaultConfig() or in engine::DefaultColorConfig(),
// fails here.
TEST(LibraryConfigTest, TheDefaultConfigGivesTheEnginesDefaults) {
  // A generator made with DefaultConfig() draws with the engine's own default settings.
  auto mapped = toEngineColorConfig(DefaultConfig());
  ASSERT_TRUE(mapped) << mapped.error().Message();
  const engine::ColorConfig want = engine::DefaultColorConfig();
  EXPECT_EQ(mapped->ColorSaturation, want.ColorSaturation);
  EXPECT_EQ(mapped->GrayscaleSaturation, want.GrayscaleSaturation);
  EXPECT_EQ(mapped->ColorLightness.Min, want.ColorLightness.Min);
  EXPECT_EQ(mapped->ColorLightness.Max, want.ColorLightness.Max);
  EXPECT_EQ(mapped->GrayscaleLightness.Min, want.GrayscaleLightness.Min);
  EXPECT_EQ(mapped->GrayscaleLightness.Max, want.GrayscaleLightness.Max);
  EXPECT_EQ(mapped->IconPadding, want.IconPadding);
  EXPECT_EQ(mapped->CornerRadius, want.CornerRadius);
  EXPECT_EQ(mapped->Hues, want.Hues);
  // The mapped default has no background, as tested above, so comparing presence is enough: equal
  // means neither side holds a colour.
  EXPECT_EQ(mapped->BackColor.has_value(), want.BackColor.has_value());
}

}  // namespace
}  // namespace quiltmark
