#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "renderer/png/encode/png_encode.hpp"
#include "renderer/png/png.hpp"
#include "renderer/png/png_test_support.hpp"
#include "renderer/png/raster/png_raster.hpp"

namespace quiltmark::renderer {
namespace {

using testing::Decode;
using testing::DecodedPNG;

DecodedPNG render(PNGRenderer& r, int64_t size = -1) {
  auto png = size < 0 ? r.ToPNG() : r.ToPNGWithSize(size);
  EXPECT_TRUE(png.has_value()) << (png ? "" : png.error().Message());
  if (!png) return {};
  DecodedPNG d = Decode(*png);
  EXPECT_TRUE(d.ok) << d.error;
  EXPECT_TRUE(d.crcOk);
  EXPECT_EQ(d.chunks.front(), "IHDR");
  EXPECT_EQ(d.chunks.back(), "IEND");
  for (const std::string& c : d.chunks) {
    EXPECT_TRUE(c == "IHDR" || c == "IDAT" || c == "IEND") << "unexpected chunk " << c;
  }
  return d;
}

std::vector<uint8_t> pixel(const DecodedPNG& d, uint32_t x, uint32_t y) {
  const size_t i = (size_t{y} * d.width + x) * 4;
  return {d.rgba[i], d.rgba[i + 1], d.rgba[i + 2], d.rgba[i + 3]};
}

void expectEveryPixel(const DecodedPNG& d, std::vector<uint8_t> want) {
  for (uint32_t y = 0; y < d.height; ++y) {
    for (uint32_t x = 0; x < d.width; ++x) {
      ASSERT_EQ(pixel(d, x, y), want) << "at " << x << "," << y;
    }
  }
}

TEST(PNGOutputTest, EmptyRecordIsTransparentWithAlphaChannel) {
  PNGRenderer r(4);
  DecodedPNG d = render(r);
  EXPECT_EQ(d.width, 4u);
  EXPECT_EQ(d.height, 4u);
  EXPECT_EQ(d.colorType, 6);
  expectEveryPixel(d, {0, 0, 0, 0});
}

TEST(PNGOutputTest, BackgroundOnly) {
  PNGRenderer opaque(5);
  opaque.SetBackground("#ff0000", 1);
  DecodedPNG d = render(opaque);
  EXPECT_EQ(d.colorType, 2);
  expectEveryPixel(d, {255, 0, 0, 255});

  PNGRenderer half(5);
  half.SetBackground("#ffffff", 0.5);
  d = render(half);
  EXPECT_EQ(d.colorType, 6);
  expectEveryPixel(d, {255, 255, 255, 127});
}

TEST(PNGOutputTest, CoverageOfHandCountedSamples) {
  // Pixel (0,0) counts the samples at offsets 1..7 of its block.
  PNGRenderer r(2);
  r.BeginShape("#ffffff");
  // Columns 0..3 and rows 0..7 (right and bottom ends exclusive): 3 × 7 of 49 samples.
  r.AddPolygon(std::vector<Point>{{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}});
  DecodedPNG d = render(r);
  EXPECT_EQ(pixel(d, 0, 0), (std::vector<uint8_t>{255, 255, 255, 21 * 255 / 49}));
  EXPECT_EQ(pixel(d, 1, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(d, 0, 1), (std::vector<uint8_t>{0, 0, 0, 0}));
}

// Rounded corners by hand: a 1 px circle (radius 4 samples about the block's centre) leaves out
// the four samples at offsets 1 and 7 both ways (3² + 3² > 4²), and each pixel of a 2 px icon
// with a quarter radius the one sample nearest its corner, the corners mirroring each other.
TEST(PNGOutputTest, RoundedCornersLeaveOutHandCountedSamples) {
  PNGRenderer circle(1);
  circle.SetCornerRadius(0.5);
  circle.SetBackground("#ffffff", 1);
  DecodedPNG d = render(circle);
  EXPECT_EQ(d.colorType, 6);
  expectEveryPixel(d, {255, 255, 255, 45 * 255 / 49});

  PNGRenderer quarter(2);
  quarter.SetCornerRadius(0.25);
  quarter.SetBackground("#ffffff", 1);
  expectEveryPixel(render(quarter), {255, 255, 255, 48 * 255 / 49});
}

TEST(PNGOutputTest, TrianglesEndingOnAPixelBoundaryDoNotBleed) {
  // As two triangles the square paints columns and rows 0..8; sample 8 is the next pixel's
  // offset 0, which is never averaged.
  PNGRenderer r(2);
  r.BeginShape("#ff0000");
  r.AddPolygon(std::vector<Point>{{0, 0}, {1, 0}, {1, 1}});
  r.AddPolygon(std::vector<Point>{{0, 0}, {1, 1}, {0, 1}});
  DecodedPNG d = render(r);
  EXPECT_EQ(pixel(d, 0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(d, 1, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(d, 0, 1), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(d, 1, 1), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(PNGOutputTest, LaterShapesCoverEarlierOnesWithoutBlending) {
  PNGRenderer r(3);
  r.SetBackground("#0000ff", 1);
  r.BeginShape("#ff0000");
  r.AddPolygon(std::vector<Point>{{0, 0}, {2, 0}, {2, 3}, {0, 3}});
  r.BeginShape("#00ff0080");
  r.AddPolygon(std::vector<Point>{{1, 0}, {3, 0}, {3, 3}, {1, 3}});
  // An inverted square punches back to the background.
  r.AddPolygon(std::vector<Point>{{0, 2}, {0, 3}, {3, 3}, {3, 2}});
  DecodedPNG d = render(r);
  EXPECT_EQ(d.colorType, 6);
  EXPECT_EQ(pixel(d, 0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));
  // (0, 255, 0, 128) premultiplied is (0, 128, 0, 128); written straight that is 255 again.
  EXPECT_EQ(pixel(d, 1, 0), (std::vector<uint8_t>{0, 255, 0, 128}));
  EXPECT_EQ(pixel(d, 2, 1), (std::vector<uint8_t>{0, 255, 0, 128}));
  EXPECT_EQ(pixel(d, 0, 2), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(d, 2, 2), (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST(PNGOutputTest, InvertedShapeWithoutBackgroundLeavesTransparency) {
  PNGRenderer r(8);
  r.BeginShape("#ffffff");
  r.AddPolygon(std::vector<Point>{{0, 0}, {8, 0}, {8, 8}, {0, 8}});
  r.AddCircle({2, 2}, 4, true);
  DecodedPNG d = render(r);
  EXPECT_EQ(pixel(d, 3, 3), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(d, 4, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(d, 0, 0), (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST(PNGOutputTest, StraightAlphaRoundsDownTwice) {
  // (200, 100, 50, 128) premultiplies to (100, 50, 25); back to straight ⌊⌊c·65535/a⌋/256⌋.
  PNGRenderer r(1);
  r.BeginShape("#c8643280");
  r.AddPolygon(std::vector<Point>{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  DecodedPNG d = render(r);
  EXPECT_EQ(pixel(d, 0, 0), (std::vector<uint8_t>{199, 99, 49, 128}));
}

TEST(PNGOutputTest, RepeatedCallsGiveIdenticalBytes) {
  PNGRenderer r(17);
  r.SetBackground("#eeeeee", 1);
  r.BeginShape("#336699");
  r.AddPolygon(std::vector<Point>{{1.3, 2}, {15.5, 4.25}, {8, 16.75}});
  r.AddCircle({3, 3}, 7.5, false);
  auto a = r.ToPNG();
  auto b = r.ToPNG();
  auto c = r.ToPNGWithSize(17);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, *c);
  // New shapes are rendered by the next call.
  r.AddPolygon(std::vector<Point>{{0, 0}, {17, 0}, {17, 17}, {0, 17}});
  auto d = r.ToPNG();
  ASSERT_TRUE(d);
  EXPECT_NE(*a, *d);
}

class PNGScaleTest : public ::testing::Test {
 protected:
  // A picture whose every pixel differs from its neighbours.
  static PNGRenderer checkerboard(int64_t size) {
    PNGRenderer r(size);
    for (int64_t y = 0; y < size; ++y) {
      for (int64_t x = 0; x < size; ++x) {
        char color[16];
        std::snprintf(color, sizeof color, "#%02x%02x80", int(x * 255 / size), int(y * 255 / size));
        r.BeginShape(color);
        const double fx = double(x), fy = double(y);
        r.AddPolygon(std::vector<Point>{{fx, fy}, {fx + 1, fy}, {fx + 1, fy + 1}, {fx, fy + 1}});
      }
    }
    return r;
  }
};

TEST_F(PNGScaleTest, NearestNeighbourUpAndDown) {
  PNGRenderer small = checkerboard(8);
  DecodedPNG src = render(small);
  DecodedPNG up = render(small, 16);
  ASSERT_EQ(up.width, 16u);
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(pixel(up, x, y), pixel(src, x / 2, y / 2));
  }

  PNGRenderer big = checkerboard(64);
  DecodedPNG full = render(big);
  DecodedPNG down = render(big, 32);
  ASSERT_EQ(down.width, 32u);
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 32; ++x) ASSERT_EQ(pixel(down, x, y), pixel(full, 2 * x, 2 * y));
  }

  // 3 → 5: ratio 0.6, source ⌊x·0.6⌋.
  PNGRenderer odd = checkerboard(3);
  DecodedPNG o = render(odd);
  DecodedPNG o5 = render(odd, 5);
  const uint32_t map[5] = {0, 0, 1, 1, 2};
  for (uint32_t y = 0; y < 5; ++y) {
    for (uint32_t x = 0; x < 5; ++x) ASSERT_EQ(pixel(o5, x, y), pixel(o, map[x], map[y]));
  }
}

TEST_F(PNGScaleTest, ScaleImageOfAnEmptySourceIsTransparent) {
  const std::vector<uint8_t> scaled = scaleImage({}, 0, 3);
  EXPECT_EQ(scaled, std::vector<uint8_t>(36, 0));
}

TEST(PNGOutputTest, ZeroSizeFailsInTheEncoder) {
  const std::string prefix = "quiltmark: optimized renderer: PNG encoding failed: ";
  PNGRenderer zero(0);
  PNGRenderer four(4);
  for (auto png : {zero.ToPNG(), four.ToPNGWithSize(0)}) {
    ASSERT_FALSE(png.has_value());
    const std::string& msg = png.error().Message();
    EXPECT_EQ(msg.rfind(prefix, 0), 0u) << msg;
    EXPECT_GT(msg.size(), prefix.size());
    ASSERT_NE(png.error().Unwrap(), nullptr);
    EXPECT_EQ(prefix + png.error().Unwrap()->Message(), msg);
  }
}

TEST(PNGOutputTest, NegativeSizesFailWithoutCrashing) {
  PNGRenderer neg(-3);
  neg.AddPolygon(std::vector<Point>{{0, 0}, {1, 0}, {1, 1}});
  EXPECT_FALSE(neg.ToPNG().has_value());
  PNGRenderer four(4);
  EXPECT_FALSE(four.ToPNGWithSize(-1).has_value());
}

TEST(PNGOutputTest, HugeSizesFailAsTooLarge) {
  const int64_t huge[] = {100000, std::numeric_limits<int64_t>::max() / 2,
                          std::numeric_limits<int64_t>::max()};
  for (int64_t size : huge) {
    PNGRenderer r(size);
    r.BeginShape("#ffffff");
    r.AddCircle({0, 0}, 10, false);
    auto png = r.ToPNG();
    ASSERT_FALSE(png.has_value()) << size;
    EXPECT_NE(png.error().Message().find("image too large"), std::string::npos)
        << png.error().Message();

    PNGRenderer small(4);
    auto scaled = small.ToPNGWithSize(size);
    ASSERT_FALSE(scaled.has_value());
    EXPECT_NE(scaled.error().Message().find("image too large"), std::string::npos);
  }
}

TEST(PNGOutputTest, NonFiniteAndHugeCoordinatesRenderWithoutFault) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  PNGRenderer r(6);
  r.BeginShape("#ff0000");
  r.AddPolygon(std::vector<Point>{{nan, 0}, {3, nan}, {1, 1}});
  r.AddPolygon(std::vector<Point>{{-inf, 1}, {inf, 2}, {0, inf}});
  r.AddPolygon(std::vector<Point>{{0, 0}, {inf, 0}, {inf, inf}, {0, inf}});
  r.AddPolygon(
      std::vector<Point>{{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e300}, {-1e300, 1e300}});
  r.AddCircle({nan, 1}, 2, false);
  r.AddCircle({1, 1}, inf, false);
  r.AddCircle({-1e300, 0}, 1e300, false);
  // The last shape covers the left half exactly, whatever came before.
  r.BeginShape("#00ff00");
  r.AddPolygon(std::vector<Point>{{0, 0}, {3, 0}, {3, 6}, {0, 6}});
  DecodedPNG d = render(r);
  ASSERT_EQ(d.width, 6u);
  for (uint32_t y = 0; y < 6; ++y) {
    for (uint32_t x = 0; x < 3; ++x)
      EXPECT_EQ(pixel(d, x, y), (std::vector<uint8_t>{0, 255, 0, 255}));
  }
}

TEST(PNGOutputTest, CompressedAtZlibsBestLevel) {
  PNGRenderer r(32);
  r.BeginShape("#123456");
  r.AddCircle({4, 4}, 20, false);
  auto png = r.ToPNG();
  ASSERT_TRUE(png);
  // The first IDAT begins the zlib stream; FLEVEL (top two bits of its second byte) is 3
  // only for the slowest, best levels.
  const std::vector<uint8_t>& f = *png;
  size_t pos = 8;
  while (pos + 8 < f.size() &&
         std::string(reinterpret_cast<const char*>(&f[pos + 4]), 4) != "IDAT") {
    pos += 12 + testing::readBE32(&f[pos]);
  }
  ASSERT_LT(pos + 10, f.size());
  EXPECT_EQ(f[pos + 8] & 0x0f, 8);  // deflate
  EXPECT_EQ(f[pos + 9] >> 6, 3);
}

TEST(PNGEncodeTest, EveryFilterDecodesToTheSamePixels) {
  PNGRenderer r(23);
  r.SetBackground("#fafafa", 0.7);
  r.BeginShape("#884422");
  r.AddPolygon(std::vector<Point>{{0.3, 1}, {20, 3}, {11, 22.5}});
  r.BeginShape("#2288ffc0");
  r.AddCircle({6, 5}, 12.3, false);
  auto ref = r.ToPNG();
  ASSERT_TRUE(ref);
  const DecodedPNG want = Decode(*ref);
  std::vector<uint8_t> img(23 * 23 * 4);
  renderWithStreaming(r.Shapes(), r.BackgroundColor(), 23, img.data());
  EXPECT_EQ(want.rgba, testing::ToStraight(img));
  for (PNGFilter f : {PNGFilter::None, PNGFilter::Sub, PNGFilter::Up, PNGFilter::Average,
                      PNGFilter::Paeth, PNGFilter::Adaptive, PNGFilter::AdaptiveFast}) {
    EncodeOptions o;
    o.Filter = f;
    auto png = EncodePNG(img.data(), 23, o);
    ASSERT_TRUE(png);
    EXPECT_EQ(Decode(*png).rgba, want.rgba) << int(f);
  }
}

}  // namespace
}  // namespace quiltmark::renderer
