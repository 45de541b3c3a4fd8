// Our PNG against an independent rasteriser: resvg-js draws our SVG document of the same icon,
// and the two pictures are compared channel by channel. Two rasterisers never antialias an edge
// alike, so the square icon's difference is the measure: rounding the corners may add to it no
// more than as much again, plus half a level. A clip whose shape, size or edge rule were wrong,
// in either output, adds whole corners of difference.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quiltmark/generator.hpp"
#include "support/process_runner.hpp"

namespace quiltmark {
namespace {

using cli::testing::CurrentEnvironment;
using cli::testing::FindOnPath;
using cli::testing::NpmInstallOnce;
using cli::testing::ProcessRequest;
using cli::testing::ProcessResult;
using cli::testing::ReadFile;
using cli::testing::RunProcess;
using cli::testing::TempDir;
using cli::testing::WriteFile;

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // straight RGBA, as libpng decodes it
  std::string error;
};

Image decode(const std::string& file) {
  Image out;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) {
    out.error = img.message;
    return out;
  }
  img.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
    out.error = img.message;
    png_image_free(&img);
    return out;
  }
  out.width = img.width;
  out.height = img.height;
  return out;
}

using Channels = std::array<double, 4>;  // R, G, B, A

// The mean absolute difference of each channel over two pictures of one size.
Channels meanDifference(const Image& a, const Image& b) {
  Channels sum{};
  for (size_t i = 0; i < a.rgba.size(); ++i) {
    sum[i % 4] += std::abs(int{a.rgba[i]} - int{b.rgba[i]});
  }
  const double pixels = double(a.rgba.size() / 4);
  for (double& s : sum) s /= pixels;
  return sum;
}

struct Case {
  std::string value;
  int64_t size;
  std::string background;
  double radius;
  std::string name;  // of its files
  std::string png;   // our PNG file
  Channels difference{};
};

std::string channelsText(const Channels& c) {
  char text[64];
  std::snprintf(text, sizeof text, "%6.3f %6.3f %6.3f %6.3f", c[0], c[1], c[2], c[3]);
  return text;
}

TEST(ResvgAgreement, RoundedIconsDifferFromResvgLittleMoreThanSquareOnes) {
  const std::string node = FindOnPath("node"), npm = FindOnPath("npm");
  if (node.empty() || npm.empty()) {
    GTEST_SKIP() << "node or npm is missing (scripts/install-deps.sh test installs Node.js and "
                    "npm): resvg-js cannot run";
  }
  const std::string project = QUILTMARK_RESVG_TEST_DIR;
  const std::string installed = NpmInstallOnce(npm, project);
  ASSERT_EQ(installed, "");

  // Square first in each group: the radius-0 case that the rounded ones are measured against.
  std::vector<Case> cases;
  for (const char* value : {"alice@example.com", "bob", "user97", "charlie@example.org"}) {
    for (int64_t size : {64, 200}) {
      for (const char* background : {"", "#336699"}) {
        for (double radius : {0.0, 0.1, 0.25, 0.5}) {
          cases.push_back(
              {value, size, background, radius, "case" + std::to_string(cases.size()), {}, {}});
        }
      }
    }
  }

  TempDir dir;
  for (Case& c : cases) {
    Config config = DefaultConfig();
    config.BackgroundColor = c.background;
    config.Radius = c.radius;
    auto generator = NewGeneratorWithConfig(config, 1);
    ASSERT_TRUE(generator) << generator.error().Message();
    auto icon = generator->Generate(Context::Background(), c.value, c.size);
    ASSERT_TRUE(icon) << icon.error().Message();
    auto svg = icon->ToSVG();
    auto png = icon->ToPNG();
    ASSERT_TRUE(svg && png);
    WriteFile(dir / (c.name + ".svg"), *svg);
    c.png.assign(png->begin(), png->end());
  }

  ProcessRequest render;
  render.program = node;
  render.args = {project + "/render.mjs", dir.path()};
  render.env = CurrentEnvironment();
  render.cwd = project;
  const ProcessResult r = RunProcess(render);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  std::string table = "value size background radius | mean difference R G B A\n";
  const Case* square = nullptr;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.value + " " + std::to_string(c.size) + " \"" + c.background +
                 "\" radius " + std::to_string(c.radius));
    const Image ours = decode(c.png);
    const Image theirs = decode(ReadFile(dir / (c.name + ".resvg.png")));
    ASSERT_EQ(ours.error, "");
    ASSERT_EQ(theirs.error, "");
    ASSERT_EQ(theirs.width, ours.width);
    ASSERT_EQ(theirs.height, ours.height);
    c.difference = meanDifference(ours, theirs);
    char row[160];
    std::snprintf(row, sizeof row, "%s %lld \"%s\" %.2f | %s\n", c.value.c_str(),
                  static_cast<long long>(c.size), c.background.c_str(), c.radius,
                  channelsText(c.difference).c_str());
    table += row;
    if (c.radius == 0) {
      square = &c;
      continue;
    }
    ASSERT_NE(square, nullptr);
    for (int k = 0; k < 4; ++k) {
      EXPECT_LE(c.difference[k], 2 * square->difference[k] + 0.5)
          << "channel " << k << ": " << channelsText(c.difference) << " against the square's "
          << channelsText(square->difference);
    }
  }
  std::printf("%s", table.c_str());
}

}  // namespace
}  // namespace quiltmark
