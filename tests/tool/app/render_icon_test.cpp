/*
 * Renders an icon that has no model through both renderIcon and renderDataURI, for every format
 * and with a WebP quality given, and checks that the error names the format and carries the
 * library's own message.
 */
#include "tool/app/render_icon.hpp"

#include <gtest/gtest.h>

namespace quiltmark::cli {
namespace {

TEST(RenderIconTest, AnIconWithoutModelFailsInEveryFormat) {
  const Icon empty;
  const struct {
    OutputFormat output;
    std::string message;
  } cases[] = {
      {{FormatFlag(Format::SVG), std::nullopt},
       "failed to generate SVG: quiltmark: invalid icon: icon data is nil"},
      {{FormatFlag(Format::PNG), std::nullopt},
       "failed to generate PNG: quiltmark: invalid icon: icon data is nil"},
      {{FormatFlag(Format::WEBP), std::nullopt},
       "failed to generate WebP: quiltmark: invalid icon: icon data is nil"},
      {{FormatFlag(Format::WEBP), 80},
       "failed to generate WebP: quiltmark: invalid icon: icon data is nil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output.format.String());
    for (auto bytes : {renderIcon(empty, c.output), renderDataURI(empty, c.output)}) {
      // Stops the test on an unexpected success, because error() may be read only from a failed
      // result.
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.error().Message(), c.message);
    }
  }
}

}  // namespace
}  // namespace quiltmark::cli
