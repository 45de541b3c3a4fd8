/*
 * Decodes the base64 part of icon data URIs and compares it with the bytes the icon's own writers
 * give. Each format is obtained once directly and once through ToDataURI(), so the test also needs
 * equal output from both calls. The second test covers the two refusals: an unknown format and an
 * icon without a model.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "quiltmark/context.hpp"
#include "quiltmark/generator.hpp"
#include "quiltmark/icon.hpp"

namespace quiltmark {
namespace {

// The bytes a base64 text stands for.
std::string decodeBase64(const std::string& text) {
  // Four characters stand for three bytes, padding included, so the buffer has room for all that
  // EVP_DecodeBlock writes.
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  EXPECT_GE(n, 0);
  // EVP_DecodeBlock counts the padding's zero bytes too.
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // For TQ== the decoder reports 3 bytes and two of them come from padding, which leaves 1.
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

TEST(DataUriTest, CarriesTheExactBytesOfEachFormat) {
  auto g = NewGeneratorWithCacheSize(10);
  ASSERT_TRUE(g);
  // Sizes whose outputs are one, two and no bytes over a multiple of three, so every padding
  // occurs.
  for (const int64_t size : {16, 17, 64, 200}) {
    SCOPED_TRACE(size);
    auto icon = g->Generate(Context::Background(), "data-uri", size);
    ASSERT_TRUE(icon);
    const std::string svg = *icon->ToSVG();
    const auto png = *icon->ToPNG();
    const auto webp = *icon->ToWebP();
    const struct {
      const char* format;
      std::string prefix;
      std::string bytes;
    } cases[] = {
        {"svg", "data:image/svg+xml;base64,", svg},
        {"png", "data:image/png;base64,", std::string(png.begin(), png.end())},
        {"webp", "data:image/webp;base64,", std::string(webp.begin(), webp.end())},
    };
    for (const auto& c : cases) {
      auto uri = icon->ToDataURI(c.format);
      ASSERT_TRUE(uri) << c.format;
      // The prefix has to match before it is cut off, or the decoder would get header text.
      ASSERT_TRUE(uri->starts_with(c.prefix)) << *uri;
      EXPECT_EQ(decodeBase64(uri->substr(c.prefix.size())), c.bytes) << c.format;
    }
  }
}

TEST(DataUriTest, OtherFormatsAndIconsWithoutModelFail) {
  auto g = NewGeneratorWithCacheSize(10);
  ASSERT_TRUE(g);
  auto icon = g->Generate(Context::Background(), "data-uri", 32);
  ASSERT_TRUE(icon);
  auto gif = icon->ToDataURI("gif");
  ASSERT_FALSE(gif);
  EXPECT_TRUE(gif.error().Is<ErrInvalidInput>());
  EXPECT_EQ(gif.error().Message(),
            "quiltmark: invalid input for format: must be \"svg\", \"png\" or \"webp\" (got: gif)");
  for (const char* format : {"svg", "png", "webp"}) {
    // These formats are all valid, so the refusal can only come from the empty icon.
    auto none = Icon().ToDataURI(format);
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().Is<ErrInvalidIcon>()) << format;
  }
}

}  // namespace
}  // namespace quiltmark
