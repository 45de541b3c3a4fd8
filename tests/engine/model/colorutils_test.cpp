/*
 * Holds the hex colour readers to a reference pattern, tables of channel values and exact error
 * texts. ValidateHexColor and IsHexColor must agree with the pattern on the same input, and
 * ParseHexColorToRGBA must give the listed channels. The engine and renderer readers must fail
 * with the same message as that parser; on good input they are tested for the colour written back
 * as text and for alpha scaled by opacity.
 */
#include "engine/model/colorutils.hpp"

// gcc 12 with the sanitizers reports a false "maybe uninitialized" inside std::regex.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/model/printers.hpp"

namespace quiltmark::engine {
namespace {

const std::string kValidationMessage =
    "quiltmark: engine: hex color validation failed: color must be a hex color like #fff, "
    "#ffffff, or #ffffff80";

TEST(HexColorTest, CheckMatchesTheReferencePattern) {
  const std::regex pattern("^#([0-9a-fA-F]{3}|[0-9a-fA-F]{4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$");
  // Digit counts run from none to ten, so both neighbours of each accepted length are tried. The
  // last four entries use characters that sit right beside the ranges 0-9, A-F and a-f. The two
  // accented letters take four bytes, a valid length, so only the character test can reject them.
  // The NUL entry passes its size, since a plain literal would end at #ff.
  const std::vector<std::string> texts = {
      "",
      "#",
      "#f",
      "#ff",
      "#fff",
      "#ffff",
      "#fffff",
      "#ffffff",
      "#fffffff",
      "#ffffffff",
      "#fffffffff",
      "#ABC",
      "#aBc9",
      "#09afAF",
      "#0123456789",
      "#ggg",
      "#GGG",
      "#12g",
      "#fff ",
      " #fff",
      "#fff\n",
      "fff",
      "ffffff",
      "##fff",
      "#-12",
      "#+12",
      "#f f",
      "#\xc3\xa9\xc3\xa9",
      std::string("#ff\0", 4),
      "#:;<",
      "#@AG",
      "#`ag",
      "#/09",
  };
  for (const auto& t : texts) {
    bool want = std::regex_search(t, pattern);
    auto got = ValidateHexColor(t);
    EXPECT_EQ(got.has_value(), want) << '"' << t << '"';
    EXPECT_EQ(IsHexColor(t), want) << '"' << t << '"';
    if (!got) {
      EXPECT_EQ(got.error().Message(), kValidationMessage);
    }
  }
  // Every byte in the place of one digit, in each accepted length: the character test folds
  // case with a bit, which must let no neighbour of the digit ranges through.
  for (const std::string base : {"#0a0", "#0a0f", "#0a0a0a", "#0a0a0a0a"}) {
    for (int c = 0; c < 256; ++c) {
      std::string t = base;
      // Only the second digit changes, so the length stays accepted and the result rests on this
      // byte alone.
      t[2] = static_cast<char>(c);
      EXPECT_EQ(IsHexColor(t), std::regex_search(t, pattern)) << base << " with byte " << c;
    }
  }
}

TEST(HexColorTest, ParsesEveryForm) {
  struct Case {
    std::string text;
    RGBA want;
  };
  // Short forms double their digits, so A becomes AA, which is 170. Text without alpha digits gets
  // alpha 255, while the final 00 of #01234500 gives alpha 0.
  const std::vector<Case> cases = {
      {"#ABC", {170, 187, 204, 255}},
      {"#abc", {170, 187, 204, 255}},
      {"#abcd", {170, 187, 204, 221}},
      {"#ffff", {255, 255, 255, 255}},
      {"#ffffff80", {255, 255, 255, 128}},
      {"#ffffff", {255, 255, 255, 255}},
      {"#0A1b2C", {10, 27, 44, 255}},
      {"#01234500", {1, 35, 69, 0}},
      {"#000", {0, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    auto got = ParseHexColorToRGBA(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(HexColorTest, ParseFailuresQuoteTheText) {
  // Text that does not start with # gets this message, which covers empty text and a leading
  // space. After a leading #, a wrong length or digit gives the second one.
  const std::string format = "quiltmark: engine: hex color parsing failed: invalid color format: ";
  const std::string hexFormat =
      "quiltmark: engine: hex color parsing failed: invalid hex color format: ";
  struct Case {
    std::string text, want;
  };
  const std::vector<Case> cases = {
      {"ffffff", format + "ffffff"},        {"", format},
      {" #fff", format + " #fff"},          {"#12345", hexFormat + "#12345"},
      {"#ggg", hexFormat + "#ggg"},         {"#fff ", hexFormat + "#fff "},
      {"#1234567", hexFormat + "#1234567"}, {"#", hexFormat + "#"},
  };
  for (const auto& c : cases) {
    auto rgba = ParseHexColorToRGBA(c.text);
    ASSERT_FALSE(rgba) << c.text;
    EXPECT_EQ(rgba.error().Message(), c.want);
    // The other readers pass the same error on untouched.
    auto engine = ParseHexColorToEngine(c.text);
    ASSERT_FALSE(engine);
    EXPECT_EQ(engine.error().Message(), c.want);
    auto renderer = ParseHexColorForRenderer(c.text, 1);
    ASSERT_FALSE(renderer);
    EXPECT_EQ(renderer.error().Message(), c.want);
  }
}

TEST(HexColorTest, EngineColourIsUncorrectedAndTruncatesOnTheWayBack) {
  auto c = ParseHexColorToEngine("#336699");
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->corrected);
  EXPECT_EQ(c->A, 255);
  // Red 33 hex is 51 but returns as 32 hex, 50: a result just under 51 loses its fraction.
  EXPECT_EQ(c->String(), "#326699");
  for (std::string grey : {"#ffffff", "#000000", "#f0f0f0"}) {
    EXPECT_EQ(ParseHexColorToEngine(grey).value().String(), grey);
  }
  // Alpha is written out only when below 255, so the greys above keep six digits.
  EXPECT_EQ(ParseHexColorToEngine("#fff8").value().String(), "#ffffff88");
}

TEST(HexColorTest, RendererScalesAlphaByOpacity) {
  struct Case {
    std::string text;
    double opacity;
    RGBA want;
  };
  // Opacity touches alpha alone: 128 * 0.5 gives 64, and opacity 0 still leaves red at 255.
  const std::vector<Case> cases = {
      {"#ff000080", 0.5, {255, 0, 0, 64}},
      {"#ff0000", 1, {255, 0, 0, 255}},
      {"#ff0000", 0, {255, 0, 0, 0}},
      // Truncated, not rounded: 56.47 and 254.75.
      {"#12345678", 120.0 / 255, {0x12, 0x34, 0x56, 56}},
      {"#fff", 0.999, {255, 255, 255, 254}},
  };
  for (const auto& c : cases) {
    auto got = ParseHexColorForRenderer(c.text, c.opacity);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.want) << c.text << " " << c.opacity;
  }
}

}  // namespace
}  // namespace quiltmark::engine
