// The band rasteriser against the sample-by-sample reference painter, pixel for pixel, on
// icon-like, random and hand-made shape sets at every size from 1 to 130.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "renderer/png/png.hpp"
#include "renderer/png/png_test_support.hpp"
#include "renderer/png/raster/png_raster.hpp"

namespace quiltmark::renderer {
namespace {

using testing::Background;
using testing::Decode;
using testing::IconGrid;
using testing::ReferencePainter;
using testing::ToStraight;

std::string randomColor(std::mt19937& rng) {
  static const int alphas[] = {255, 255, 255, 200, 128, 1, 0};
  char buf[12];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", int(rng() % 256), int(rng() % 256),
                int(rng() % 256), alphas[rng() % 7]);
  return buf;
}

double uniform(std::mt19937& rng, double lo, double hi) {
  return lo + (hi - lo) * (double(rng() % 1000000) / 1000000.0);
}

// Like the engine's icons: a padded 4 × 4 grid of cells, each with one of a few shapes in a
// quarter-turn rotation, in three colour groups, with inverted shapes cutting holes.
void iconLike(PNGRenderer& r, int64_t size, std::mt19937& rng) {
  const IconGrid grid(size);
  auto place = [&](int cx, int cy, int rot, std::vector<Point> pts, bool reverse) {
    grid.Place(r, cx, cy, rot, std::move(pts), reverse);
  };
  const double cell = grid.cell;
  const std::vector<std::vector<Point>> kinds = {
      {{0, 0}, {1, 0}, {1, 1}, {0, 1}},         {{0, 0}, {1, 0}, {0, 1}},
      {{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}}, {{0, 0}, {0.7, 0}, {1, 1}, {0.3, 1}},
      {{0, 0}, {1, 0}, {1, 0.25}, {0, 0.25}},   {{0.2, 0}, {1, 0.3}, {0.8, 1}, {0, 0.9}, {0, 0.4}},
  };
  const int groups[3][4][2] = {{{1, 0}, {2, 0}, {0, 1}, {3, 1}},
                               {{0, 0}, {3, 0}, {0, 3}, {3, 3}},
                               {{1, 1}, {2, 1}, {1, 2}, {2, 2}}};
  for (int g = 0; g < 3; ++g) {
    r.BeginShape(randomColor(rng));
    const int kind = int(rng() % (kinds.size() + 2));
    for (int c = 0; c < 4; ++c) {
      const int cx = groups[g][c][0], cy = groups[g][c][1], rot = c;
      if (kind == int(kinds.size())) {
        r.AddCircle(grid.At(cx, cy, 0.25, 0.25), cell * 0.5, false);
      } else if (kind == int(kinds.size()) + 1) {
        place(cx, cy, rot, kinds[0], false);
        r.AddCircle(grid.At(cx, cy, 0.2, 0.2), cell * 0.6, true);
      } else {
        place(cx, cy, rot, kinds[kind], false);
        if (rng() % 3 == 0) place(cx, cy, rot, {{0.3, 0.3}, {0.7, 0.3}, {0.5, 0.7}}, true);
      }
    }
    // The mirrored group of the engine's sides: the same shapes in the other four cells.
    if (g == 0) {
      const int more[4][2] = {{3, 2}, {0, 2}, {1, 3}, {2, 3}};
      for (int c = 0; c < 4; ++c) place(more[c][0], more[c][1], (c + 2) % 4, kinds[1], false);
    }
  }
}

void randomShapes(PNGRenderer& r, int64_t size, std::mt19937& rng) {
  const double n = double(size);
  const int count = 4 + int(rng() % 10);
  for (int i = 0; i < count; ++i) {
    r.BeginShape(randomColor(rng));
    switch (rng() % 4) {
      case 0: {
        std::vector<Point> pts(3 + rng() % 4);
        for (Point& p : pts) p = {uniform(rng, -0.2 * n, 1.2 * n), uniform(rng, -0.2 * n, 1.2 * n)};
        r.AddPolygon(pts);
        break;
      }
      case 1:
        r.AddCircle({uniform(rng, -0.2 * n, n), uniform(rng, -0.2 * n, n)},
                    uniform(rng, 0, 0.6 * n), rng() % 4 == 0);
        break;
      default: {
        // An axis-aligned rectangle with its corners in a random order.
        const double x1 = uniform(rng, -0.1 * n, n), x2 = uniform(rng, x1, 1.1 * n);
        const double y1 = uniform(rng, -0.1 * n, n), y2 = uniform(rng, y1, 1.1 * n);
        std::vector<Point> pts = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
        std::shuffle(pts.begin(), pts.end(), rng);
        r.AddPolygon(pts);
      }
    }
  }
}

// Shapes at the edges of what the rules cover.
void edgeShapes(PNGRenderer& r, int64_t size, std::mt19937& rng) {
  const double n = double(size);
  r.BeginShape("#ff8000");
  r.AddPolygon(std::vector<Point>{{-n, -n}, {2 * n, n / 3}, {n / 2, 2 * n}});  // mostly outside
  r.AddPolygon(
      std::vector<Point>{{-5, -0.5}, {n + 5, -0.5}, {n + 5, 0.4}, {-5, 0.4}});  // clipped rectangle
  r.BeginShape("#0080ff");
  r.AddCircle({-n / 4, -n / 4}, n / 2, false);  // centred on the corner
  r.AddCircle({n - n / 5, n - n / 5}, n / 2.5, false);
  r.BeginShape("#10e020c0");
  r.AddPolygon(
      std::vector<Point>{{n / 2, n / 2}, {n / 2, n / 2}, {n / 2, n / 2}});     // a single point
  r.AddPolygon(std::vector<Point>{{0, 0}, {n / 2, n / 2}, {n, n}});            // collinear
  r.AddPolygon(std::vector<Point>{{0, n / 3}, {n, n / 3}, {n / 2, n / 3}});    // a horizontal line
  r.AddPolygon(std::vector<Point>{{0, 1}, {n, 1}, {n / 2, n - 1}});            // flat top
  r.AddPolygon(std::vector<Point>{{n / 2, 0.5}, {n, n - 0.5}, {0, n - 0.5}});  // flat bottom
  r.BeginShape("#802060");
  // Circles of radius zero, below a sample, of one sample, and of negative size.
  r.AddCircle({1.125, 1.125}, 0, false);
  r.AddCircle({n / 3, n / 4}, 0.05, false);
  r.AddCircle({n / 5 - 0.125, n / 2 - 0.125}, 0.25, false);
  r.AddCircle({n / 2, n / 2}, -n / 3, false);
  // A rectangle in every corner order: clockwise orders paint the group colour, the others
  // the background.
  std::vector<Point> rect = {{0.3, 0.7}, {n * 0.6, 0.7}, {n * 0.6, n * 0.55}, {0.3, n * 0.55}};
  std::sort(rect.begin(), rect.end(),
            [](Point a, Point b) { return a.X < b.X || (a.X == b.X && a.Y < b.Y); });
  int perm = 0;
  do {
    if (perm++ % 5 == int(size % 5)) {
      r.BeginShape(randomColor(rng));
      r.AddPolygon(rect);
    }
  } while (std::next_permutation(rect.begin(), rect.end(), [](Point a, Point b) {
    return a.X < b.X || (a.X == b.X && a.Y < b.Y);
  }));
  // A square on pixel boundaries as a rectangle and as two triangles, side by side.
  r.BeginShape("#ffffff");
  r.AddPolygon(std::vector<Point>{{1, 1}, {2, 1}, {2, 2}, {1, 2}});
  r.AddPolygon(std::vector<Point>{{2, 1}, {3, 1}, {3, 2}});
  r.AddPolygon(std::vector<Point>{{2, 1}, {3, 2}, {2, 2}});
  // Four points with two x and two y values that are no rectangle, and a concave fan.
  r.AddPolygon(std::vector<Point>{{0, 0}, {n, 0}, {n, 0}, {0, n}});
  r.AddPolygon(
      std::vector<Point>{{n / 2, n * 0.1}, {n * 0.9, n * 0.9}, {n / 2, n / 2}, {n * 0.1, n * 0.9}});
  // Far outside, and crossing the whole image at huge coordinates.
  r.AddPolygon(std::vector<Point>{{1e6, 1e6}, {1e6 + 5, 1e6}, {1e6, 1e6 + 5}});
  r.BeginShape("#00000080");
  r.AddPolygon(std::vector<Point>{{-1e9, n * 0.45}, {1e9, n * 0.45}, {0, n * 0.52}});
}

::testing::AssertionResult samePixels(const std::vector<uint8_t>& got,
                                      const std::vector<uint8_t>& want, int64_t size) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (size_t i = 0; i < got.size(); i += 4) {
    if (!std::equal(&got[i], &got[i] + 4, &want[i])) {
      const auto px = int64_t(i / 4) % size, py = int64_t(i / 4) / size;
      return ::testing::AssertionFailure()
             << "pixel (" << px << "," << py << ") is " << int(got[i]) << "," << int(got[i + 1])
             << "," << int(got[i + 2]) << "," << int(got[i + 3]) << " but should be "
             << int(want[i]) << "," << int(want[i + 1]) << "," << int(want[i + 2]) << ","
             << int(want[i + 3]);
    }
  }
  return ::testing::AssertionSuccess();
}

using Generator = std::function<void(PNGRenderer&, int64_t, std::mt19937&)>;

// Every size with the clip of `radius`, set first as the library does, or at every third size
// last, after the shapes, where it must draw the same.
void compareAllSizes(const Generator& gen, uint32_t seed, double radius) {
  for (int64_t size = 1; size <= 130; ++size) {
    const auto bg = static_cast<Background>((size + seed) % 3);
    SCOPED_TRACE("size " + std::to_string(size) + ", background " + std::to_string(int(bg)));
    std::mt19937 rng(seed * 1000 + uint32_t(size));
    PNGRenderer r(size);
    const bool clipLast = size % 3 == 0;
    if (!clipLast) r.SetCornerRadius(radius);
    testing::SetIconBackground(r, bg);
    gen(r, size, rng);
    if (clipLast) r.SetCornerRadius(radius);

    const std::vector<uint8_t> want =
        ReferencePainter(size, r.BackgroundColor()).Render(r.Shapes());
    std::vector<uint8_t> got(want.size());
    renderWithStreaming(r.Shapes(), r.BackgroundColor(), size, got.data());
    ASSERT_TRUE(samePixels(got, want, size));

    auto png = r.ToPNG();
    ASSERT_TRUE(png.has_value());
    const auto decoded = Decode(*png);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_TRUE(samePixels(decoded.rgba, ToStraight(want), size));
    const bool opaque = std::all_of(want.begin(), want.end(), [&, i = 0](uint8_t) mutable {
      return ++i % 4 != 0 || want[i - 1] == 255;
    });
    EXPECT_EQ(decoded.colorType, opaque ? 2 : 6);
    for (const std::string& c : decoded.chunks) {
      ASSERT_TRUE(c == "IHDR" || c == "IDAT" || c == "IEND") << c;
    }
    auto again = r.ToPNG();
    ASSERT_TRUE(again.has_value());
    ASSERT_EQ(*again, *png);
  }
}

// The corner radius as a fraction of the size: square, the common ones, one that meets the
// sample grid nowhere in particular, and a radius that rounds no sample away at small sizes.
class PNGDifferentialTest : public ::testing::TestWithParam<double> {};

TEST_P(PNGDifferentialTest, IconLikeShapes) {
  compareAllSizes(iconLike, 1, GetParam());
}
TEST_P(PNGDifferentialTest, RandomShapes) {
  compareAllSizes(randomShapes, 2, GetParam());
}
TEST_P(PNGDifferentialTest, EdgeShapes) {
  compareAllSizes(edgeShapes, 3, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Radii, PNGDifferentialTest,
                         ::testing::Values(0.0, 0.004, 0.1, 0.25, 1.0 / 3, 0.5),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return "radius_" + std::to_string(std::lround(info.param * 1000)) +
                                  "_permille";
                         });

TEST(PNGDifferentialTest, BackgroundSetAfterInvertedShapes) {
  for (int64_t size : {1, 7, 16, 33}) {
    std::mt19937 rng{uint32_t(size)};
    PNGRenderer r(size);
    iconLike(r, size, rng);
    r.SetBackground("#336699", 0.4);
    randomShapes(r, size, rng);
    const auto want = ReferencePainter(size, r.BackgroundColor()).Render(r.Shapes());
    std::vector<uint8_t> got(want.size());
    renderWithStreaming(r.Shapes(), r.BackgroundColor(), size, got.data());
    ASSERT_TRUE(samePixels(got, want, size)) << "size " << size;
  }
}

}  // namespace
}  // namespace quiltmark::renderer
