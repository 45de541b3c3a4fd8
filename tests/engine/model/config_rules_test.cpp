/*
 * Pins down how ColorConfig judges and repairs its numeric fields. Validate reports the broken
 * rules together in one message, and Normalize changes the record in place so that out-of-range
 * numbers and reversed ranges become acceptable. The tests start mostly from one valid record and
 * spoil chosen fields, so an unexpected message or change points at a single rule. NaN has a test
 * of its own, because it passes through both methods.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/model/config.hpp"

namespace quiltmark::engine {
namespace {

// Stands once before the summary and again before each joined rule, because the nested errors keep
// their own prefix.
const std::string kPrefix = "quiltmark: engine: validation failed: ";

// A valid record with values away from the defaults, so that a rule reading the wrong field shows.
ColorConfig Valid() {
  ColorConfig c;
  c.ColorSaturation = 0.6;
  c.GrayscaleSaturation = 0.1;
  c.ColorLightness = {0.35, 0.75};
  c.GrayscaleLightness = {0.25, 0.85};
  c.IconPadding = 0.12;
  c.CornerRadius = 0.3;
  c.Hues = {-40, 720};  // never examined
  return c;
}

// Comparison is exact, with no tolerance, so it shows that Normalize did no arithmetic on good
// values. A record holding NaN would fail even against itself.
void ExpectSame(const ColorConfig& a, const ColorConfig& b) {
  EXPECT_EQ(a.ColorSaturation, b.ColorSaturation);
  EXPECT_EQ(a.GrayscaleSaturation, b.GrayscaleSaturation);
  EXPECT_EQ(a.ColorLightness.Min, b.ColorLightness.Min);
  EXPECT_EQ(a.ColorLightness.Max, b.ColorLightness.Max);
  EXPECT_EQ(a.GrayscaleLightness.Min, b.GrayscaleLightness.Min);
  EXPECT_EQ(a.GrayscaleLightness.Max, b.GrayscaleLightness.Max);
  EXPECT_EQ(a.IconPadding, b.IconPadding);
  EXPECT_EQ(a.CornerRadius, b.CornerRadius);
  EXPECT_EQ(a.Hues, b.Hues);
}

TEST(ColorConfigTest, ValidRecordPassesAndIsLeftAlone) {
  ColorConfig c = Valid();
  EXPECT_TRUE(c.Validate());
  c.Normalize();
  ExpectSame(c, Valid());
  // Bounds are inclusive.
  ColorConfig edges = Valid();
  edges.ColorSaturation = 0;
  edges.GrayscaleSaturation = 1;
  // Equal ends are a valid range; only a minimum greater than the maximum breaks the rule.
  edges.ColorLightness = {0.5, 0.5};
  edges.IconPadding = 1;
  // The corner radius stops at 0.5, where the other fields reach 1.
  edges.CornerRadius = 0.5;
  EXPECT_TRUE(edges.Validate());
}

TEST(ColorConfigTest, ValidateJoinsEveryBrokenRuleInOrder) {
  ColorConfig c = Valid();
  c.ColorSaturation = 1.5;
  c.IconPadding = -0.1;
  auto got = c.Validate();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            kPrefix + "configuration invalid: " + kPrefix +
                "color saturation out of range: value 1.500000 not in [0, 1]; " + kPrefix +
                "icon padding out of range: value -0.100000 not in [0, 1]");

  ColorConfig all;
  all.ColorSaturation = -1;
  all.GrayscaleSaturation = 2;
  // This pair breaks three rules at once: both ends lie outside [0, 1] and they are reversed. The
  // range rule is therefore tested even when the ends have already failed.
  all.ColorLightness = {1.25, -0.5};
  all.GrayscaleLightness = {3, 2};
  // The check uses the full value, but the message prints six decimals, so this one is reported as
  // 1.000000. The corner radius below likewise shows as 0.500000.
  all.IconPadding = 1.0000001;
  all.CornerRadius = 0.5000001;
  auto every = all.Validate();
  ASSERT_FALSE(every);
  EXPECT_EQ(
      every.error().Message(),
      kPrefix + "configuration invalid: " +                                             //
          kPrefix + "color saturation out of range: value -1.000000 not in [0, 1]; " +  //
          kPrefix + "grayscale saturation out of range: value 2.000000 not in [0, 1]; " + kPrefix +
          "color lightness minimum out of range: value 1.250000 not in [0, 1]; " + kPrefix +
          "color lightness maximum out of range: value -0.500000 not in [0, 1]; " + kPrefix +
          "color lightness range invalid: minimum 1.250000 greater than maximum "
          "-0.500000; " +
          kPrefix + "grayscale lightness minimum out of range: value 3.000000 not in [0, 1]; " +
          kPrefix + "grayscale lightness maximum out of range: value 2.000000 not in [0, 1]; " +
          kPrefix +
          "grayscale lightness range invalid: minimum 3.000000 greater than maximum "
          "2.000000; " +
          kPrefix + "icon padding out of range: value 1.000000 not in [0, 1]; " + kPrefix +
          "corner radius out of range: value 0.500000 not in [0, 0.5]");
}

TEST(ColorConfigTest, ReversedRangeIsReportedAloneAndSwapped) {
  ColorConfig c = Valid();
  // Both ends lie inside [0, 1], so the order rule is the only one broken.
  c.ColorLightness = {0.8, 0.2};
  auto got = c.Validate();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            kPrefix + "configuration invalid: " + kPrefix +
                "color lightness range invalid: minimum 0.800000 greater than maximum 0.200000");
  c.Normalize();
  EXPECT_EQ(c.ColorLightness.Min, 0.2);
  EXPECT_EQ(c.ColorLightness.Max, 0.8);

  // Normalize has already repaired the colour lightness in this same record, so only the grayscale
  // range may appear in the second message.
  c.GrayscaleLightness = {0.9, 0.1};
  got = c.Validate();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            kPrefix + "configuration invalid: " + kPrefix +
                "grayscale lightness range invalid: minimum 0.900000 greater than maximum "
                "0.100000");
}

TEST(ColorConfigTest, NormalizeClampsThenSwaps) {
  ColorConfig c = Valid();
  c.ColorSaturation = 1.4;
  c.GrayscaleSaturation = -0.2;
  // Clamping gives {1, 0}, and the swap then gives {0, 1}. The grayscale pair {-2, 5} is already
  // in order and needs clamping only.
  c.ColorLightness = {1.4, -0.3};
  c.GrayscaleLightness = {-2, 5};
  c.IconPadding = -0.1;
  c.CornerRadius = 0.7;
  c.Normalize();
  EXPECT_EQ(c.ColorSaturation, 1);
  EXPECT_EQ(c.GrayscaleSaturation, 0);
  EXPECT_EQ(c.ColorLightness.Min, 0);
  EXPECT_EQ(c.ColorLightness.Max, 1);
  EXPECT_EQ(c.GrayscaleLightness.Min, 0);
  EXPECT_EQ(c.GrayscaleLightness.Max, 1);
  EXPECT_EQ(c.IconPadding, 0);
  EXPECT_EQ(c.CornerRadius, 0.5);
  EXPECT_EQ(c.Hues, Valid().Hues);
  EXPECT_TRUE(c.Validate());
}

TEST(ColorConfigTest, NaNBreaksNoRuleAndSurvivesNormalize) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ColorConfig c = Valid();
  c.ColorSaturation = nan;
  // Ordered comparisons with NaN are false, so it is neither below 0, above 1 nor greater than the
  // other end. No rule fires and no swap happens, which is why 0.3 must still be the maximum
  // afterwards. Rewriting a check as "not inside the range" would change this result.
  c.ColorLightness = {nan, 0.3};
  c.GrayscaleLightness = {0.6, nan};
  c.IconPadding = nan;
  c.CornerRadius = nan;
  EXPECT_TRUE(c.Validate());
  c.Normalize();
  // NaN is unequal to itself, so EXPECT_EQ could not confirm that it survived.
  EXPECT_TRUE(std::isnan(c.ColorSaturation));
  EXPECT_TRUE(std::isnan(c.ColorLightness.Min));
  EXPECT_EQ(c.ColorLightness.Max, 0.3);
  EXPECT_EQ(c.GrayscaleLightness.Min, 0.6);
  EXPECT_TRUE(std::isnan(c.GrayscaleLightness.Max));
  EXPECT_TRUE(std::isnan(c.IconPadding));
  EXPECT_TRUE(std::isnan(c.CornerRadius));
}

}  // namespace
}  // namespace quiltmark::engine
