// The encoder against two independent decoders: every file decodes through libpng, and its
// image data through zlib's inflate, to exactly the pixels it was made from. Icon-like
// drawings at every size up to 256 and at 1024 with each kind of background, and pictures that
// a search built for flat shapes does badly on: noise, gradients, single odd pixels, 4096 px.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "renderer/png/encode/png_encode.hpp"
#include "renderer/png/png.hpp"
#include "renderer/png/png_test_support.hpp"
#include "renderer/png/raster/png_raster.hpp"

namespace quiltmark::renderer {
namespace {

using testing::Background;

::testing::AssertionResult roundTrips(const std::vector<uint8_t>& premultiplied, int64_t size) {
  auto png = EncodePNG(premultiplied.data(), size);
  if (!png) return ::testing::AssertionFailure() << "encoding failed: " << png.error().Message();
  const testing::DecodedPNG d = testing::Decode(*png);
  if (!d.ok) return ::testing::AssertionFailure() << "libpng: " << d.error;
  if (!d.crcOk) return ::testing::AssertionFailure() << "a chunk's CRC is wrong";
  if (d.rgba != testing::ToStraight(premultiplied)) {
    return ::testing::AssertionFailure() << "libpng decodes other pixels";
  }
  const std::vector<uint8_t> want = testing::UnfilteredScanlines(premultiplied, size);
  const bool opaque = want.size() == static_cast<size_t>(size * (3 * size + 1));
  if (d.colorType != (opaque ? 2 : 6)) {
    return ::testing::AssertionFailure() << "colour type " << d.colorType;
  }
  const testing::Inflated raw = testing::Inflate(testing::ConcatenatedIDAT(*png), want.size());
  if (!raw.ok) return ::testing::AssertionFailure() << "inflate: " << raw.error;
  if (raw.bytes != want) return ::testing::AssertionFailure() << "inflate gives other rows";
  return ::testing::AssertionSuccess();
}

std::vector<uint8_t> rendered(int64_t size, Background bg, int variant) {
  PNGRenderer r(size);
  testing::DrawIconLike(r, size, bg, variant);
  std::vector<uint8_t> img(static_cast<size_t>(size * size * 4));
  renderWithStreaming(r.Shapes(), r.BackgroundColor(), size, img.data());
  return img;
}

// Premultiplied pixels from straight ones: every channel at most its alpha.
uint32_t premultiplied(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return (r * a / 255) | (g * a / 255) << 8 | (b * a / 255) << 16 | a << 24;
}

std::vector<uint8_t> picture(int64_t size, auto pixelAt) {
  std::vector<uint8_t> img(static_cast<size_t>(size * size * 4));
  for (int64_t y = 0; y < size; ++y) {
    for (int64_t x = 0; x < size; ++x) {
      const uint32_t px = pixelAt(x, y);
      for (int k = 0; k < 4; ++k) img[static_cast<size_t>((y * size + x) * 4 + k)] = px >> (8 * k);
    }
  }
  return img;
}

TEST(PNGRoundTripTest, IconLikeDrawingsAtEverySizeAndBackground) {
  for (int64_t size = 1; size <= 256; ++size) {
    for (Background bg : {Background::None, Background::Opaque, Background::Translucent}) {
      ASSERT_TRUE(roundTrips(rendered(size, bg, int(size)), size))
          << "size " << size << ", background " << int(bg);
    }
  }
  for (Background bg : {Background::None, Background::Opaque, Background::Translucent}) {
    ASSERT_TRUE(roundTrips(rendered(1024, bg, int(bg)), 1024)) << "background " << int(bg);
  }
}

TEST(PNGRoundTripTest, PicturesWithoutFlatAreas) {
  std::mt19937 rng(12);
  struct Case {
    const char* name;
    std::vector<int64_t> sizes;
    std::function<uint32_t(int64_t, int64_t)> pixelAt;
  };
  const std::vector<Case> cases = {
      // Stored blocks, and more than one 65,535-byte stored block at the larger sizes.
      {"opaque noise", {1, 2, 3, 37, 300}, [&](int64_t, int64_t) { return rng() | 0xff000000u; }},
      {"translucent noise",
       {1, 5, 64, 200},
       [&](int64_t, int64_t) {
         return premultiplied(rng() % 256, rng() % 256, rng() % 256, rng() % 256);
       }},
      {"gradient",
       {17, 255, 256, 700},
       [](int64_t x, int64_t y) {
         return premultiplied(uint32_t(x % 256), uint32_t(y % 256), uint32_t((x + y) / 4 % 256),
                              255);
       }},
      {"translucent gradient",
       {31, 256},
       [](int64_t x, int64_t y) {
         return premultiplied(uint32_t(x * 7 % 256), 90, uint32_t(y % 256),
                              uint32_t(1 + (x + y) % 255));
       }},
      // One pixel unlike the rest: in the first, the middle and the last place.
      {"single pixels",
       {1, 2, 9, 64},
       [](int64_t x, int64_t y) {
         const bool odd = (x == 0 && y == 0) || (x == 4 && y == 4) || (x == 63 && y == 63);
         return odd ? premultiplied(250, 10, 10, 200) : premultiplied(20, 40, 60, 255);
       }},
      {"transparent but one pixel",
       {1, 3, 50},
       [](int64_t x, int64_t y) { return x == 1 && y == 2 ? premultiplied(9, 9, 9, 9) : 0u; }},
  };
  for (const Case& c : cases) {
    for (int64_t size : c.sizes) {
      ASSERT_TRUE(roundTrips(picture(size, c.pixelAt), size)) << c.name << " at " << size;
    }
  }
}

TEST(PNGRoundTripTest, A4096PixelPictureOfShapesNoiseAndGradient) {
  std::vector<uint8_t> img = rendered(4096, Background::Translucent, 1);
  std::mt19937 rng(4096);
  for (size_t y = 0; y < 4096; ++y) {
    for (size_t x = 0; x < 4096; ++x) {
      uint8_t* px = &img[(y * 4096 + x) * 4];
      if (y < 300) {  // a band of noise
        const uint32_t v = premultiplied(rng() % 256, rng() % 256, rng() % 256, 255);
        for (int k = 0; k < 4; ++k) px[k] = uint8_t(v >> (8 * k));
      } else if (x >= 3800) {  // a band of gradient
        const uint32_t v = premultiplied(uint32_t(x % 256), uint32_t(y % 256), 128, 255);
        for (int k = 0; k < 4; ++k) px[k] = uint8_t(v >> (8 * k));
      }
    }
  }
  EXPECT_TRUE(roundTrips(img, 4096));
}

// Rows longer than the compressor's window are written as differences from the row above
// (filter 2), which give the straight rows back when the row above is added again; rows that
// fit are written as they are. Small pictures with small windows stand in for pictures over
// 8,191 pixels wide.
TEST(PNGRoundTripTest, RowsWiderThanTheWindowAreFilteredUp) {
  for (Background bg : {Background::Opaque, Background::Translucent}) {
    const std::vector<uint8_t> img = rendered(50, bg, 0);
    const std::vector<uint8_t> want = testing::UnfilteredScanlines(img, 50);
    const size_t stride = want.size() / 50;
    const bool opaque = stride == 151;
    std::vector<uint8_t> rows;
    Scanlines(img.data(), 50, opaque, stride, rows);
    rows.resize(want.size());
    EXPECT_EQ(rows, want);
    Scanlines(img.data(), 50, opaque, stride - 1, rows);
    rows.resize(want.size());
    for (size_t y = 0; y < 50; ++y) {
      ASSERT_EQ(rows[y * stride], 2) << "row " << y;
      for (size_t i = 1; y > 0 && i < stride; ++i) {
        rows[y * stride + i] = uint8_t(rows[y * stride + i] + rows[(y - 1) * stride + i]);
      }
      rows[y * stride] = 0;
    }
    EXPECT_EQ(rows, want);
  }
}

// pngcheck, an independent checker of the format, on files of every kind of picture above.
TEST(PNGRoundTripTest, PngcheckAcceptsTheFiles) {
  const std::string pngcheck = QUILTMARK_PNGCHECK;
  if (pngcheck.empty()) GTEST_SKIP() << "pngcheck was not found when the build was configured";
  const auto dir =
      std::filesystem::temp_directory_path() / ("quiltmark-pngcheck-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::mt19937 rng(5);
  const std::vector<std::pair<int64_t, std::vector<uint8_t>>> pictures = {
      {1, rendered(1, Background::Opaque, 0)},
      {64, rendered(64, Background::None, 1)},
      {200, rendered(200, Background::Translucent, 2)},
      {1024, rendered(1024, Background::Opaque, 0)},
      {300, picture(300, [&](int64_t, int64_t) { return rng() | 0xff000000u; })},
  };
  for (size_t i = 0; i < pictures.size(); ++i) {
    auto png = EncodePNG(pictures[i].second.data(), pictures[i].first);
    ASSERT_TRUE(png);
    const auto file = dir / ("picture" + std::to_string(i) + ".png");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    const std::string command = pngcheck + " -q '" + file.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "pngcheck rejects " << file;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quiltmark::renderer
