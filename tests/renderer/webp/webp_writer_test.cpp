// What the WebP writer refuses before it makes anything, whoever calls it.
#include <gtest/gtest.h>

#include <string>

#include "renderer/png/png.hpp"
#include "renderer/webp/webp.hpp"

namespace quiltmark::renderer {
namespace {

// Runs EncodeWebP over a table of sizes and qualities in which each row breaks exactly one rule,
// so the expected message does not depend on the order of the checks. The renderer itself has to
// accept the bad sizes, as the refusal is expected from the encoder. A second loop passes
// qualities that must be accepted.
TEST(WebPWriterTest, RefusesWhatNoFileCanHold) {
  const struct {
    int64_t size;
    int quality;
    std::string message;
  } cases[] = {
      {0, 0, "image size must be positive, got 0"},
      {-3, 50, "image size must be positive, got -3"},
      {16384, 0, "image too large: 16384 x 16384 pixels exceeds WebP's limit of 16383 x 16383"},
      {16, -1, "quality must be between 0 and 100, got -1"},
      {16, 101, "quality must be between 0 and 100, got 101"},
  };
  for (const auto& c : cases) {
    PNGRenderer r(c.size);
    WebPEncoding encoding;
    encoding.LossyQuality = c.quality;
    auto webp = EncodeWebP(r, encoding);
    // Stops the test here, since error() below needs a failed result.
    ASSERT_FALSE(webp.has_value()) << c.message;
    EXPECT_EQ(webp.error().Message(), "quiltmark: WebP writer: " + c.message);
  }
  // The edges of what is accepted.
  for (const int quality : {0, 1, 100}) {
    WebPEncoding encoding;
    encoding.LossyQuality = quality;
    EXPECT_TRUE(EncodeWebP(PNGRenderer(1), encoding).has_value()) << quality;
  }
}

}  // namespace
}  // namespace quiltmark::renderer
