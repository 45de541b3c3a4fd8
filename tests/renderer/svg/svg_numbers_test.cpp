#include "renderer/svg/svg_numbers.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/strfmt.hpp"
#include "renderer/svg/svg.hpp"

namespace quiltmark::renderer {
namespace {

std::string Tenths(double v) {
  std::string out;
  svgAppendValue(out, v);
  return out;
}

// The tenths rule done by hand on the decimal text of the rounded count of tenths: the last
// digit is the tenths digit, written only when it is not 0.
std::string ReferenceTenths(double v) {
  const double count = std::floor(v * 10 + 0.5);
  if (count == 0) return "0";
  char digits[400];
  std::snprintf(digits, sizeof digits, "%.0f", std::fabs(count));
  const std::string text = digits;
  const std::string whole = text.size() > 1 ? text.substr(0, text.size() - 1) : "0";
  const char tenth = text.back();
  return (count < 0 ? "-" : "") + whole + (tenth != '0' ? std::string(".") + tenth : "");
}

TEST(SvgNumberFormatDifferentialTest, TenthsAgreeWithTheDecimalTextOfTheCount) {
  std::vector<double> values;
  // Every tenth across the table of whole parts and a little past both of its ends, with the
  // half-way points between tenths and the doubles just beside them, where rounding flips.
  for (int t = -30; t <= 10030; ++t) {
    const double tenth = t / 10.0;
    const double half = (t + 0.5) / 10.0;
    for (double v : {tenth, half, std::nextafter(half, -1e9), std::nextafter(half, 1e9),
                     std::nextafter(tenth, -1e9), std::nextafter(tenth, 1e9)}) {
      values.push_back(v);
    }
  }
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> icon(-50, 1100);
  std::uniform_real_distribution<double> large(-1e14, 1e14);
  for (int i = 0; i < 50000; ++i) values.push_back(i % 5 == 0 ? large(rng) : icon(rng));

  for (double v : values) ASSERT_EQ(Tenths(v), ReferenceTenths(v)) << std::hexfloat << v;
}

std::string Fixed2(double v) {
  std::string out = "x";  // appends, leaving what is there
  svgAppendFixed2(out, v);
  return out.substr(1);
}

TEST(SvgNumberFormatDifferentialTest, TwoDecimalsAgreeWithTheLibraryConversion) {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                0.5,
                                1.5,
                                0.005,
                                0.015,
                                0.045,
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                -0.125,
                                -1.0,
                                4503599627370495.5,  // the last doubles with a fraction
                                4503599627370496.0,
                                9007199254740993.0,
                                1e20};
  // Every alpha an 8-bit colour can carry, as the library hands it over.
  for (int a = 0; a <= 255; ++a) values.push_back(static_cast<double>(a) / 255.0);
  // Thousandths, and the exact ties between two hundredths (odd eighths) with their neighbours.
  for (int k = 0; k <= 3000; ++k) values.push_back(k / 1000.0);
  for (int k = 1; k <= 2001; k += 2) {
    const double tie = k / 8.0;
    values.insert(values.end(),
                  {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e9), tie + 1048576.0});
  }
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(0, 2);
  std::uniform_real_distribution<double> wide(0, 1e6);
  for (int i = 0; i < 20000; ++i) {
    values.push_back(unit(rng));
    values.push_back(wide(rng));
    values.push_back(std::bit_cast<double>(rng()));  // any bit pattern: every exponent and sign
  }

  for (double v : values) ASSERT_EQ(Fixed2(v), util::FormatFixed(v, 2)) << std::hexfloat << v;
}

TEST(SvgNumberFormatDifferentialTest, TwoDecimalsRoundExactTiesToTheEvenDigit) {
  const struct {
    double in;
    const char* want;
  } cases[] = {
      {0.125, "0.12"},     {0.375, "0.38"},       {0.625, "0.62"}, {0.875, "0.88"},
      {1.0 / 255, "0.00"}, {128.0 / 255, "0.50"}, {1, "1.00"},     {2.005, "2.00"},  // below 2.005
  };
  for (const auto& c : cases) EXPECT_EQ(Fixed2(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace quiltmark::renderer
