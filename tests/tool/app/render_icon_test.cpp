#include "tool/app/render_icon.hpp"

#include <gtest/gtest.h>

namespace quiltmark::cli {
namespace {

TEST(RenderIconTest, AnIconWithoutModelFailsInEitherFormat) {
  const Icon empty;
  auto svg = renderIcon(empty, FormatFlag(Format::SVG));
  ASSERT_FALSE(svg);
  EXPECT_EQ(svg.error().Message(),
            "failed to generate SVG: quiltmark: invalid icon: icon data is nil");
  auto png = renderIcon(empty, FormatFlag(Format::PNG));
  ASSERT_FALSE(png);
  EXPECT_EQ(png.error().Message(),
            "failed to generate PNG: quiltmark: invalid icon: icon data is nil");
}

}  // namespace
}  // namespace quiltmark::cli
