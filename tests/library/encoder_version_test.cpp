// The version of each output's writer, which entity tags take as the name of its bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/hash.hpp"
#include "quiltmark/generator.hpp"
#include "quiltmark/version.hpp"

namespace quiltmark {
namespace {

TEST(EncoderVersion, NamesAWriterForEachFormatWritten) {
  for (const char* format : {"svg", "png", "webp"}) EXPECT_FALSE(EncoderVersion(format).empty());
  EXPECT_NE(EncoderVersion("svg"), EncoderVersion("png"));
  EXPECT_NE(EncoderVersion("png"), EncoderVersion("webp"));
  for (const char* other : {"", "SVG", "jpg", "png "}) EXPECT_EQ(EncoderVersion(other), "");
}

// Whatever makes other bytes of the same pixels (a better deflate, another chunk layout) must
// come with a new encoder version, or the tags that name the old bytes would name new ones.
TEST(EncoderVersion, ThePngBytesAreThoseOfTheirVersion) {
  struct Case {
    std::string value;
    int64_t size;
    std::string background;
    std::string sha1;  // of the PNG file
  };
  const std::vector<Case> cases = {
      {"user97", 16, "", "4566fdbed23b6a6724067122ea30c2cae1b874e9"},
      {"alice@example.com", 64, "", "e371cd73478b1cac3c700c51a8025cabc502e4a8"},
      {"bob", 200, "#336699", "eae1fa6b10734b758cfd3ddcfc39a1ff214142c3"},  // opaque: RGB
      {"carol", 1000, "", "1c25d147d2a636a1df75538d9b68c253c3040d2c"},
  };
  // The digests are those of this encoder version with this libpng, which frames the files.
  const std::string_view identity = EncoderVersion("png");
  ASSERT_TRUE(identity.starts_with("quiltmark-png/1 libpng/"))
      << identity << ": a new PNG encoder version: write down the digests of its files below";
  if (identity != "quiltmark-png/1 libpng/1.6.39") {
    GTEST_SKIP() << "the digests below were written down with libpng 1.6.39, not " << identity;
  }
  for (const Case& c : cases) {
    Config config = DefaultConfig();
    config.BackgroundColor = c.background;
    auto generator = NewGeneratorWithConfig(config, 1);
    ASSERT_TRUE(generator);
    auto icon = generator->Generate(Context::Background(), c.value, c.size);
    ASSERT_TRUE(icon) << icon.error().Message();
    auto png = icon->ToPNG();
    ASSERT_TRUE(png) << png.error().Message();
    EXPECT_EQ(util::ComputeHash(std::string(png->begin(), png->end())), c.sha1)
        << c.value << " at " << c.size
        << ": the PNG encoder writes other bytes than its version did; raise kPNGEncoderVersion "
           "(src/renderer/png/encode/png_encode.hpp) and write down the new digests";
  }
}

}  // namespace
}  // namespace quiltmark
