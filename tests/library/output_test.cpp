// Whole outputs of real icons made by the engine.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "quiltmark/generator.hpp"

namespace quiltmark {
namespace {

struct Image {
  uint32_t width = 0, height = 0;
  bool hasAlpha = false;
  std::vector<uint8_t> rgba;  // straight alpha, 4 bytes per pixel
  std::vector<uint8_t> pixel(uint32_t x, uint32_t y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

Image decode(const std::vector<uint8_t>& bytes) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  Image out;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    ADD_FAILURE() << "not a PNG: " << img.message;
    return out;
  }
  out.hasAlpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  img.format = PNG_FORMAT_RGBA;
  out.width = img.width;
  out.height = img.height;
  out.rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
    ADD_FAILURE() << "PNG does not decode: " << img.message;
  }
  return out;
}

Icon generate(const Config& config, std::string_view input, int64_t size) {
  auto g = NewGeneratorWithConfig(config, 10);
  EXPECT_TRUE(g.has_value());
  auto icon = g->Generate(Context::Background(), input, size);
  EXPECT_TRUE(icon.has_value()) << icon.error().Message();
  return icon.value_or(Icon());
}

// user97 hashes to f2c145bace703602b679ffe7f41199b7b813765c. Derived from the digits by hand:
//   size 16: padding trunc(16*0.08+0.5) = 1, inner 14, cell trunc(3.5) = 3, grid at 2.
//   digit 2 'c' -> outer shape 0 (lower-left triangle (3,3) (0,3) (0,0)), side rotations start
//     at digit 3 '1'; digit 4 '4' -> outer shape 0 for the corners, rotations from digit 5 '5';
//     digit 1 '2' -> centre shape 2: square at (1,1) of side 2 (floor(3/3) = 1), turned 0..3.
//   colour digits c, e, 7 -> 2, 4, 2; the second 2 clashes with the first -> 1.
//   hue 0x813765c / 0xfffffff = 0.50475..., sector 3, corrector 0.46:
//     theme 2 (grey, L 0.9 -> 0.892)        -> 227 227 227  #e3e3e3  sides
//     theme 4 (S 0.5, L 0.4 -> 0.368)       ->  46 138 140  #2e8a8c  corners
//     theme 1 (S 0.5, L 0.6 -> 0.568)       ->  89 196 199  #59c4c7  centre
//   Each cell (c, r) sits at (2 + 3c, 2 + 3r); quarter turns map a cell point (x, y) to
//   (x, y), (3 - y, x), (3 - x, 3 - y), (y, 3 - x) before the move.
constexpr char kUser97At16[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
    "<path fill=\"#e3e3e3\" d=\"M5 5L5 2L8 2ZM8 2L11 2L11 5ZM11 11L11 14L8 14ZM8 14L5 14L5 11Z"
    "M2 8L2 5L5 5ZM11 5L14 5L14 8ZM14 8L14 11L11 11ZM5 11L2 11L2 8Z\"/>"
    "<path fill=\"#2e8a8c\" d=\"M2 5L2 2L5 2ZM11 2L14 2L14 5ZM14 11L14 14L11 14ZM5 14L2 14L2 "
    "11Z\"/>"
    "<path fill=\"#59c4c7\" d=\"M6 6L8 6L8 8L6 8ZM10 6L10 8L8 8L8 6ZM10 10L8 10L8 8L10 8Z"
    "M6 10L6 8L8 8L8 10Z\"/></svg>";

TEST(LibraryOutputTest, SmallIconMatchesTheHandDerivedDocument) {
  const Icon icon = generate(DefaultConfig(), "user97", 16);
  const auto svg = icon.ToSVG();
  ASSERT_TRUE(svg.has_value()) << svg.error().Message();
  EXPECT_EQ(*svg, kUser97At16);
}

TEST(LibraryOutputTest, SmallIconPngHasTheDerivedPixels) {
  const auto png = generate(DefaultConfig(), "user97", 16).ToPNG();
  ASSERT_TRUE(png.has_value()) << png.error().Message();
  const Image img = decode(*png);
  ASSERT_EQ(img.width, 16u);
  ASSERT_EQ(img.height, 16u);
  EXPECT_TRUE(img.hasAlpha);  // no background: the margin is transparent
  using Px = std::vector<uint8_t>;
  EXPECT_EQ(img.pixel(0, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(img.pixel(15, 15), (Px{0, 0, 0, 0}));
  EXPECT_EQ(img.pixel(6, 6), (Px{89, 196, 199, 255}));  // centre square
  EXPECT_EQ(img.pixel(9, 9), (Px{89, 196, 199, 255}));
  EXPECT_EQ(img.pixel(2, 2), (Px{46, 138, 140, 255}));    // top-left corner triangle
  EXPECT_EQ(img.pixel(13, 13), (Px{46, 138, 140, 255}));  // bottom-right corner triangle
  EXPECT_EQ(img.pixel(5, 2), (Px{227, 227, 227, 255}));   // a side triangle
}

TEST(LibraryOutputTest, BackgroundFillsTheWholePng) {
  Config config = DefaultConfig();
  config.BackgroundColor = "#336699";  // reaches the renderer as #326699
  const auto png = generate(config, "user97", 16).ToPNG();
  ASSERT_TRUE(png.has_value());
  const Image img = decode(*png);
  EXPECT_FALSE(img.hasAlpha);
  EXPECT_EQ(img.pixel(0, 0), (std::vector<uint8_t>{50, 102, 153, 255}));
  EXPECT_EQ(img.pixel(6, 6), (std::vector<uint8_t>{89, 196, 199, 255}));

  const auto svg = generate(config, "user97", 16).ToSVG();
  ASSERT_TRUE(svg.has_value());
  const std::string rect =
      "<rect width=\"100%\" height=\"100%\" fill=\"#326699\" opacity=\"1.00\"/>";
  const std::string plain = kUser97At16;
  const size_t afterRoot = plain.find('>') + 1;
  EXPECT_EQ(*svg, plain.substr(0, afterRoot) + rect + plain.substr(afterRoot));
}

// user64 (0ab402f20814d5ded5e70926ee11f5bcc070b196) at 48 on white: side circles (digit b),
// corner triangles turned from digit 2, centre shape 10 (digit a: a square with a circle cut
// out, drawn with the opposite sweep). Checked by hand: grid at 4 with cells of 10; side circle
// margin 10 x 0.1666... = 1.667, diameter 6.667, so the first starts at (15.7, 9); the centre
// cut-out has inner 1.2, outer 3.6, diameter 5.2, at (17.6, 17.6) in the first centre cell and
// at (34 - 3.6 - 5.2, 17.6) = (25.2, 17.6) in the second, which is turned once.
constexpr char kUser64At48OnWhite[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" viewBox=\"0 0 48 48\">"
    "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\" opacity=\"1.00\"/>"
    "<path fill=\"#545454\" d=\"M15.7 9a3.3,3.3 0 1,1 6.7,0a3.3,3.3 0 1,1 -6.7,0"
    "M25.7 9a3.3,3.3 0 1,1 6.7,0a3.3,3.3 0 1,1 -6.7,0"
    "M25.7 39a3.3,3.3 0 1,1 6.7,0a3.3,3.3 0 1,1 -6.7,0"
    "M15.7 39a3.3,3.3 0 1,1 6.7,0a3.3,3.3 0 1,1 -6.7,0"
    "M5.7 19a3.3,3.3 0 1,1 6.7,0a3.3,3.3 0 1,1 -6.7,0"
    "M35.7 19a3.3,3.3 0 1,1 6.7,0a3.3,3.3 0 1,1 -6.7,0"
    "M35.7 29a3.3,3.3 0 1,1 6.7,0a3.3,3.3 0 1,1 -6.7,0"
    "M5.7 29a3.3,3.3 0 1,1 6.7,0a3.3,3.3 0 1,1 -6.7,0\"/>"
    "<path fill=\"#e8c1ba\" d=\"M4 4L14 4L14 14ZM44 4L44 14L34 14ZM44 44L34 44L34 34Z"
    "M4 44L4 34L14 34Z\"/>"
    "<path fill=\"#d18475\" d=\"M14 14L24 14L24 24L14 24Z"
    "M17.6 20.2a2.6,2.6 0 1,0 5.2,0a2.6,2.6 0 1,0 -5.2,0M34 14L34 24L24 24L24 14Z"
    "M25.2 20.2a2.6,2.6 0 1,0 5.2,0a2.6,2.6 0 1,0 -5.2,0M34 34L24 34L24 24L34 24Z"
    "M25.2 27.8a2.6,2.6 0 1,0 5.2,0a2.6,2.6 0 1,0 -5.2,0M14 34L14 24L24 24L24 34Z"
    "M17.6 27.8a2.6,2.6 0 1,0 5.2,0a2.6,2.6 0 1,0 -5.2,0\"/>"
    "</svg>";

TEST(LibraryOutputTest, IconWithCirclesAndCutOuts) {
  Config config = DefaultConfig();
  config.BackgroundColor = "#fff";
  const auto svg = generate(config, "user64", 48).ToSVG();
  ASSERT_TRUE(svg.has_value()) << svg.error().Message();
  EXPECT_EQ(*svg, kUser64At48OnWhite);
}

TEST(LibraryOutputTest, SizesTooLargeForAnImageFailInsteadOfCrashing) {
  Config unlimited = DefaultConfig();
  unlimited.MaxIconSize = -1;
  for (int64_t size : {int64_t{1} << 20, int64_t{3} << 30, int64_t{1} << 40,
                       std::numeric_limits<int64_t>::max()}) {
    const Icon icon = generate(unlimited, "alice", size);
    const auto svg = icon.ToSVG();  // text stays small whatever the size
    ASSERT_TRUE(svg.has_value()) << size;
    EXPECT_NE(svg->find("width=\"" + std::to_string(size) + "\""), std::string::npos);
    const auto png = icon.ToPNG();
    ASSERT_FALSE(png.has_value()) << size;
    EXPECT_EQ(png.error().Message().rfind("quiltmark: PNG rendering failed: ", 0), 0u)
        << png.error().Message();
    EXPECT_NE(png.error().Message().find("too large"), std::string::npos) << png.error().Message();
    ASSERT_NE(png.error().As<ErrRenderFailed>(), nullptr);
    EXPECT_EQ(png.error().As<ErrRenderFailed>()->Format, "PNG");
  }
}

}  // namespace
}  // namespace quiltmark
