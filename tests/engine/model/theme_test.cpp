/*
 * Checks the color side of the engine's model: the five-color theme built from a hue and a
 * ColorConfig, the lightness interpolation, the hue restriction, and the reading of a hue from a
 * hash. The tests share no state. Theme lightnesses and restricted hues are compared within the
 * few units in the last place that EXPECT_DOUBLE_EQ allows, the other numbers exactly.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/model/config.hpp"
#include "engine/model/pipeline.hpp"

namespace quiltmark::engine {
namespace {

TEST(ThemeTest, DefaultThemeEntries) {
  const ColorConfig config = DefaultColorConfig();
  const std::vector<Color> theme = GenerateColorTheme(0.3, config);
  // A wrong size must end the test here, as the loop indexes five-element arrays with i.
  ASSERT_EQ(theme.size(), 5u);
  const double saturations[] = {0, 0.5, 0, 0.5, 0.5};
  const double lightnesses[] = {0.3, 0.6, 0.9, 0.8, 0.4};
  for (size_t i = 0; i < theme.size(); ++i) {
    EXPECT_EQ(theme[i].H, 0.3) << i;
    EXPECT_EQ(theme[i].S, saturations[i]) << i;
    EXPECT_DOUBLE_EQ(theme[i].L, lightnesses[i]) << i;
    EXPECT_EQ(theme[i].A, 255) << i;
    EXPECT_TRUE(theme[i].corrected) << i;
  }
}

TEST(ThemeTest, UsesTheSettingsAndTheRestrictedHue) {
  ColorConfig config = DefaultColorConfig();
  config.ColorSaturation = 0.7;
  config.GrayscaleSaturation = 0.1;
  config.ColorLightness = {0.2, 0.6};
  config.GrayscaleLightness = {0.0, 1.0};
  // 90 / 360 = 0.25, so this one entry replaces the requested 0.9 in all five colors.
  config.Hues = {90};
  const std::vector<Color> theme = GenerateColorTheme(0.9, config);
  ASSERT_EQ(theme.size(), 5u);
  const double saturations[] = {0.1, 0.7, 0.1, 0.7, 0.7};
  // The grays take the ends of 0.0 to 1.0; the colors take the middle of 0.2 to 0.6, then its top
  // and bottom.
  const double lightnesses[] = {0.0, 0.4, 1.0, 0.6, 0.2};
  for (size_t i = 0; i < theme.size(); ++i) {
    EXPECT_EQ(theme[i].H, 0.25) << i;
    EXPECT_EQ(theme[i].S, saturations[i]) << i;
    EXPECT_DOUBLE_EQ(theme[i].L, lightnesses[i]) << i;
  }
}

TEST(ThemeTest, GetLightnessClampsPositionAndResult) {
  struct Case {
    LightnessRange range;
    double value, want;
  };
  // The last digit of 0.6000000000000001 matters, because EXPECT_EQ allows no tolerance. The range
  // -0.5 to 1.5 would give -0.5 at 0, which is held to 0.
  const std::vector<Case> cases = {
      {{0.4, 0.8}, 0, 0.4},  {{0.4, 0.8}, 1, 0.8}, {{0.4, 0.8}, 0.5, 0.6000000000000001},
      {{0.4, 0.8}, -2, 0.4}, {{0.4, 0.8}, 3, 0.8}, {{0.8, 0.4}, 1, 0.4},  // reversed range
      {{-0.5, 1.5}, 0, 0},   {{-0.5, 1.5}, 1, 1},  {{-0.5, 1.5}, 0.5, 0.5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.range.GetLightness(c.value), c.want)
        << c.range.Min << ".." << c.range.Max << " at " << c.value;
  }
}

TEST(HueRestrictionTest, RestrictHue) {
  struct Case {
    std::vector<double> hues;
    double hue, want;
  };
  // Degrees are divided by 360 and wrapped: 450 / 360 = 1.25 becomes 0.25. With four entries, 4 *
  // (0.76 * 0.999) = 3.037 picks index 3, the 40.
  const std::vector<Case> cases = {
      {{}, 0.25, 0.25},
      {{}, 1, 0},  // the top of the range wraps to 0
      {{}, 1.5, 0.5},
      {{}, -0.25, 0.75},
      {{120}, 0, 1.0 / 3},
      {{120}, 0.99, 1.0 / 3},
      // Two entries: 2 * (h * 0.999) picks the entry, so 0.5 itself still takes the first.
      {{0, 180}, 0.5, 0},
      {{0, 180}, 0.5005, 0},
      {{0, 180}, 0.501, 0.5},
      {{0, 180}, 0.99999, 0.5},
      {{0, 180}, 1, 0},  // wraps before the choice
      {{-90}, 0.3, 0.75},
      {{360}, 0.3, 0},
      {{450}, 0.3, 0.25},
      {{10, 20, 30, 40}, 0.76, 40.0 / 360},
  };
  for (const auto& c : cases) {
    ColorConfig config = DefaultColorConfig();
    config.Hues = c.hues;
    EXPECT_DOUBLE_EQ(config.RestrictHue(c.hue), c.want)
        << "hue " << c.hue << " with " << c.hues.size() << " entries";
  }
}

TEST(HueRestrictionTest, ExtractHue) {
  struct Case {
    std::string hash;
    double want;
  };
  // The last seven characters are read as hex and divided by 0xfffffff = 268435455, so seven f's
  // give exactly 1.
  const std::vector<Case> cases = {
      {"00000000000000000000", 0},  {"0000000000000fffffff", 1},
      {"0000000000000FFFFFFF", 1},  {"abcdef00000008000000", 134217728.0 / 268435455},
      {"0000001", 1.0 / 268435455},  // exactly seven characters
  };
  for (const auto& c : cases) {
    auto hue = extractHue(c.hash);
    ASSERT_TRUE(hue.has_value()) << c.hash << ": " << hue.error().Message();
    EXPECT_EQ(*hue, c.want) << c.hash;
  }

  auto tooShort = extractHue("abcdef");
  ASSERT_FALSE(tooShort.has_value());
  EXPECT_EQ(tooShort.error().Message(),
            "quiltmark: engine: hue extraction failed: hash too short for hue extraction");

  // The part that is parsed is 9abcdeg, and g is no hex digit.
  auto bad = extractHue("0123456789abcdeg");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(),
            "quiltmark: engine: hue extraction failed: failed to parse hue '9abcdeg': parsing "
            "\"9abcdeg\": invalid syntax");
  ASSERT_NE(bad.error().Unwrap(), nullptr);
  EXPECT_EQ(bad.error().Unwrap()->Message(), "parsing \"9abcdeg\": invalid syntax");
}

}  // namespace
}  // namespace quiltmark::engine
