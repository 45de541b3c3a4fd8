// The lossless WebP file against the PNG file of the same recording: libwebp's decoding must
// give libpng's, pixel for pixel, for icon-like and random drawings at every size from 1 to
// 130, with no background, an opaque one and a translucent one.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "renderer/png/png.hpp"
#include "renderer/png/png_test_support.hpp"
#include "renderer/webp/webp.hpp"
#include "support/icon_like.hpp"
#include "support/webp_decode.hpp"

namespace quiltmark::renderer {
namespace {

using testing::Background;

// Colours of every kind of alpha: the straight colours of a premultiplied pixel with a low
// alpha are where a writer's own alpha rule would part from the PNG's.
std::string randomColor(std::mt19937& rng) {
  static const int alphas[] = {255, 255, 200, 128, 37, 3, 1, 0};
  char buf[12];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", int(rng() % 256), int(rng() % 256),
                int(rng() % 256), alphas[rng() % 8]);
  return buf;
}

double uniform(std::mt19937& rng, double lo, double hi) {
  return lo + (hi - lo) * double(rng() % 1000000) / 1000000.0;
}

// Overlapping triangles and circles, some inverted, in colours of their own: far more than the
// 256 colours that libwebp can hold in a palette once the image is a few dozen pixels wide.
void randomDrawing(PNGRenderer& r, int64_t size, std::mt19937& rng) {
  const double n = double(size);
  for (int i = 0; i < 24; ++i) {
    r.BeginShape(randomColor(rng));
    if (rng() % 3 == 0) {
      r.AddCircle({uniform(rng, -0.2 * n, n), uniform(rng, -0.2 * n, n)}, uniform(rng, 0, 0.7 * n),
                  rng() % 4 == 0);
    } else {
      std::vector<Point> pts(3);
      for (Point& p : pts) p = {uniform(rng, -0.1 * n, 1.1 * n), uniform(rng, -0.1 * n, 1.1 * n)};
      r.AddPolygon(pts);
    }
  }
}

size_t colourCount(const std::vector<uint8_t>& rgba) {
  std::set<uint32_t> colours;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    colours.insert(uint32_t{rgba[i]} | uint32_t{rgba[i + 1]} << 8 | uint32_t{rgba[i + 2]} << 16 |
                   uint32_t{rgba[i + 3]} << 24);
  }
  return colours.size();
}

TEST(WebPDifferentialTest, LosslessDecodesToThePNGPixelsAtEverySize) {
  size_t paletteSized = 0, manyColoured = 0;
  for (int64_t size = 1; size <= 130; ++size) {
    for (const Background bg : {Background::None, Background::Opaque, Background::Translucent}) {
      for (const bool iconLike : {true, false}) {
        SCOPED_TRACE("size " + std::to_string(size) + ", background " + std::to_string(int(bg)) +
                     (iconLike ? ", icon-like" : ", random"));
        std::mt19937 rng(uint32_t(size * 8 + int(bg)));
        PNGRenderer r(size);
        if (iconLike) {
          testing::DrawIconLike(r, size, bg, int(size % 3));
        } else {
          testing::SetIconBackground(r, bg);
          randomDrawing(r, size, rng);
        }
        auto png = r.ToPNG();
        auto webp = EncodeWebP(r);
        ASSERT_TRUE(png.has_value()) << png.error().Message();
        ASSERT_TRUE(webp.has_value()) << webp.error().Message();
        const auto want = testing::Decode(*png);
        const auto got = quiltmark::testing::DecodeWebP(*webp);
        ASSERT_TRUE(want.ok) << want.error;
        ASSERT_TRUE(got.ok);
        ASSERT_EQ(got.format, 2);  // lossless
        ASSERT_EQ(got.width, size);
        ASSERT_EQ(got.height, size);
        ASSERT_TRUE(got.rgba == want.rgba);
        (colourCount(want.rgba) <= 256 ? paletteSized : manyColoured) += 1;
        // The same recording, the same file: a cache tag may stand for its bytes.
        auto again = EncodeWebP(r);
        ASSERT_TRUE(again.has_value());
        ASSERT_TRUE(*again == *webp);
      }
    }
  }
  // Both of libwebp's ways of holding colours were met: a palette and the full colours.
  EXPECT_GT(paletteSized, 100u);
  EXPECT_GT(manyColoured, 100u);
}

}  // namespace
}  // namespace quiltmark::renderer
