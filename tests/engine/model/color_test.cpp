#include "engine/model/color.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "engine/model/printers.hpp"

namespace quiltmark::engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct ConversionCase {
  double h, s, l;
  RGB want;
};

TEST(ColorTest, HSLToRGBConvertsTruncatesAndWrapsHue) {
  const std::vector<ConversionCase> cases = {
      {0, 1, 0.5, {255, 0, 0}},
      {1.0 / 3, 1, 0.5, {0, 255, 0}},
      {2.0 / 3, 1, 0.5, {0, 0, 255}},
      {0.25, 0.5, 0.75, {191, 223, 159}},
      // Grey: truncation, not rounding, whatever the hue.
      {0, 0, 0.5, {127, 127, 127}},
      {0.7, 0, 0.5, {127, 127, 127}},
      {0, 0, 1, {255, 255, 255}},
      // Hues outside [0, 1] are reduced modulo 1.
      {-0.25, 1, 0.5, {127, 0, 255}},
      {1.25, 1, 0.5, {127, 255, 0}},
      {3.0, 1, 0.5, {255, 0, 0}},
      // Saturation and lightness are clamped.
      {0, 2, 0.5, {255, 0, 0}},
      {0.4, 1, -1, {0, 0, 0}},
      {0.4, 1, 7, {255, 255, 255}},
      {0.5, -3, 0.5, {127, 127, 127}},
  };
  for (const auto& c : cases) {
    auto got = HSLToRGB(c.h, c.s, c.l);
    ASSERT_TRUE(got) << c.h << " " << c.s << " " << c.l << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.h << " " << c.s << " " << c.l;
  }
}

TEST(ColorTest, NonFiniteValuesInTheColourBranchFail) {
  const std::string want =
      "quiltmark: engine: HSL to RGB conversion failed: non-finite value produced during "
      "conversion";
  for (auto [h, s, l] : std::vector<std::tuple<double, double, double>>{
           {kNaN, 1, 0.5}, {kInf, 1, 0.5}, {0.2, kNaN, 0.5}, {0.2, 1, kNaN}}) {
    auto got = HSLToRGB(h, s, l);
    ASSERT_FALSE(got) << h << " " << s << " " << l;
    EXPECT_EQ(got.error().Message(), want);
  }
  // The grey branch does no such check and still answers.
  EXPECT_TRUE(HSLToRGB(kNaN, 0, 0.5));

  auto corrected = CorrectedHSLToRGB(kNaN, 1, 0.5);
  ASSERT_FALSE(corrected);
  EXPECT_EQ(corrected.error().Message(),
            "quiltmark: engine: corrected HSL to RGB conversion failed: " + want);
  ASSERT_NE(corrected.error().Unwrap(), nullptr);
  EXPECT_EQ(corrected.error().Unwrap()->Message(), want);
}

TEST(ColorTest, CorrectedConversionPicksTheSectorCorrector) {
  const std::vector<ConversionCase> cases = {
      {0, 1, 0.5, {255, 25, 25}},       // index 0: 0.55
      {0.1, 0.5, 0.4, {153, 112, 50}},  // index 1: 0.5
      {0.3, 1, 0.5, {51, 255, 0}},      // index 2: 0.5 (l' = 0.5)
      {0.5, 0.5, 0.5, {58, 175, 175}},  // index 3: 0.46
      {0.7, 1, 0.5, {91, 50, 255}},     // index 4: 0.6
      {0.8, 1, 0.5, {209, 25, 255}},    // index 5: 0.55
      {0.95, 1, 0.5, {255, 25, 94}},    // index 6: 0.55
      // The corrector maps 0 to 0 and 1 to 1 whatever the sector.
      {0.1, 1, 0, {0, 0, 0}},
      {0.5, 1, 0, {0, 0, 0}},
      {0.7, 1, 1, {255, 255, 255}},
      {0.95, 1, 1, {255, 255, 255}},
      // Hues outside [0, 1] are reduced before the table is indexed.
      {-0.5, 0.5, 0.5, {58, 175, 175}},
      {1.1, 0.5, 0.4, {153, 112, 50}},
  };
  for (const auto& c : cases) {
    auto got = CorrectedHSLToRGB(c.h, c.s, c.l);
    ASSERT_TRUE(got) << c.h << " " << c.s << " " << c.l;
    EXPECT_EQ(*got, c.want) << c.h << " " << c.s << " " << c.l;
  }
}

TEST(ColorTest, RGBToHSL) {
  HSL orange = RGBToHSL(255, 128, 0);
  EXPECT_DOUBLE_EQ(orange.H, (128.0 / 255) / 6);
  EXPECT_DOUBLE_EQ(orange.S, 1);
  EXPECT_DOUBLE_EQ(orange.L, 0.5);

  HSL grey = RGBToHSL(128, 128, 128);
  EXPECT_EQ(grey.H, 0);
  EXPECT_EQ(grey.S, 0);
  EXPECT_DOUBLE_EQ(grey.L, 128.0 / 255);

  // Light colours use the other saturation formula; blue-dominant and magenta hues.
  HSL light = RGBToHSL(255, 200, 200);
  EXPECT_DOUBLE_EQ(light.S, (55.0 / 255) / (2 - 1 - 200.0 / 255));
  EXPECT_DOUBLE_EQ(RGBToHSL(0, 0, 255).H, 4.0 / 6);
  EXPECT_DOUBLE_EQ(RGBToHSL(255, 0, 128).H, (6 - 128.0 / 255) / 6);
  // Ties for the maximum: red before green, green before blue.
  EXPECT_DOUBLE_EQ(RGBToHSL(255, 255, 0).H, 1.0 / 6);
  EXPECT_DOUBLE_EQ(RGBToHSL(0, 255, 255).H, 3.0 / 6);
}

TEST(ColorTest, RoundTripThroughHSLTruncates) {
  EXPECT_EQ(NewColorRGBA(51, 102, 153, 255).ToRGB().value(), (RGB{50, 102, 153}));
  EXPECT_EQ(NewColorRGBA(200, 100, 50, 255).ToRGB().value(), (RGB{200, 99, 49}));
  EXPECT_EQ(NewColorRGBA(240, 240, 240, 255).ToRGB().value(), (RGB{240, 240, 240}));
}

TEST(ColorTest, TextForm) {
  EXPECT_EQ(RGBToHex(0, 10, 255), "#000aff");
  EXPECT_EQ(NewColorCorrectedHSL(0, 1, 0.5).String(), "#ff1919");
  EXPECT_EQ(NewColorCorrectedHSL(0, 1, 0.5).WithAlpha(128).String(), "#ff191980");
  EXPECT_EQ(NewColorRGBA(255, 255, 255, 0).String(), "#ffffff00");
  EXPECT_EQ(NewColorRGBA(255, 255, 255, 254).String(), "#fffffffe");
  EXPECT_EQ(NewColorRGBA(0, 0, 0, 255).String(), "#000000");
  // A failed conversion prints as black, keeping the alpha.
  Color broken = NewColorCorrectedHSL(kNaN, 1, 0.5);
  EXPECT_EQ(broken.String(), "#000000");
  EXPECT_EQ(broken.WithAlpha(16).String(), "#00000010");
}

TEST(ColorTest, ToRGBAKeepsAlphaAndPassesErrorsOn) {
  EXPECT_EQ(NewColorRGBA(255, 0, 0, 77).ToRGBA().value(), (RGBA{255, 0, 0, 77}));
  EXPECT_FALSE(NewColorCorrectedHSL(kNaN, 1, 0.5).ToRGBA());
}

TEST(ColorTest, EqualsComparesConvertedComponentsAndAlpha) {
  Color corrected = NewColorCorrectedHSL(0, 1, 0.5);  // (255, 25, 25)
  Color plain = NewColorRGBA(255, 25, 25, 255);
  EXPECT_FALSE(corrected.H == plain.H && corrected.S == plain.S && corrected.L == plain.L);
  EXPECT_TRUE(corrected.Equals(plain));
  EXPECT_TRUE(plain.Equals(corrected));
  EXPECT_FALSE(plain.Equals(plain.WithAlpha(254)));
  // Blue 26 does not survive the trip through HSL, so it compares equal to 25.
  EXPECT_TRUE(plain.Equals(NewColorRGBA(255, 25, 26, 255)));
  EXPECT_FALSE(plain.Equals(NewColorRGBA(255, 40, 25, 255)));
  Color broken = NewColorCorrectedHSL(kNaN, 1, 0.5);
  EXPECT_FALSE(broken.Equals(broken));
}

TEST(ColorTest, LightnessAndGreyHelpers) {
  Color c{0.3, 0.5, 0.2, 255, false};
  EXPECT_EQ(c.Darken(0.3).L, 0);
  EXPECT_DOUBLE_EQ(c.Darken(0.1).L, 0.1);
  EXPECT_EQ((Color{0.3, 0.5, 0.5, 255, true}).Lighten(0.9).L, 1);
  EXPECT_DOUBLE_EQ(c.Lighten(0.3).L, 0.5);
  // The receiver is left alone and the other fields copied.
  Color d = c.Darken(0.1);
  EXPECT_EQ(c.L, 0.2);
  EXPECT_EQ(d.H, c.H);
  EXPECT_EQ(d.A, c.A);

  EXPECT_TRUE((Color{0, 0.0099999, 0.5, 255, false}).IsGrayscale());
  EXPECT_FALSE((Color{0, 0.01, 0.5, 255, false}).IsGrayscale());
}

// The painter of one hue must give every colour what the colour paints by itself: on the sector
// edges, on the grey and ramp branches, and for the colours it hands back to Paint (another hue,
// uncorrected, out of range, not finite).
TEST(ColorTest, HuePainterPaintsAsTheColourDoes) {
  std::vector<double> hues = {0,       1.0 / 12, 1.0 / 6, 0.25, 1.0 / 3, 0.5,  2.0 / 3, 0.7,
                              5.0 / 6, 0.95,     1,       1.25, -0.2,    kNaN, kInf};
  hues.push_back(std::nextafter(1.0, 0.0));  // the last hue before the turn closes
  for (int i = 1; i < 6; ++i) {              // either side of each sector edge
    hues.push_back(std::nextafter(i / 6.0, 0.0));
    hues.push_back(std::nextafter(i / 6.0, 1.0));
  }
  const std::vector<double> saturations = {0, -0.0, 1e-9, 0.3, 0.62, 1, 1.5, -0.1, kNaN};
  const std::vector<double> lightnesses = {0, 0.2, 0.25, 0.5, 0.62, 0.75, 1, -0.5, 1.5, kNaN};
  for (double hue : hues) {
    const HuePainter painter(hue);
    for (double s : saturations) {
      for (double l : lightnesses) {
        for (const Color& c : {Color{hue, s, l, 255, true}, Color{hue, s, l, 90, true},
                               Color{hue, s, l, 255, false}, Color{hue + 0.125, s, l, 255, true}}) {
          const RGBA want = c.Paint();
          const RGBA got = painter.Paint(c);
          EXPECT_EQ(got, want) << "painter " << hue << ", colour " << c.H << " " << s << " " << l
                               << " " << int(c.A) << (c.corrected ? " corrected" : "");
        }
      }
    }
  }
}

}  // namespace
}  // namespace quiltmark::engine
