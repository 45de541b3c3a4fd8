// Icon::ToWebP as a caller sees it: lossy files at a quality, what is refused and how, an
// encoder that runs out of memory, and the encoder's version text. (That a lossless file holds
// the PNG file's pixels is the golden corpus's and the renderer's differential test's to show.)
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <webp/encode.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "quiltmark/quiltmark.hpp"
#include "support/webp_decode.hpp"

namespace quiltmark {
namespace {

using quiltmark::testing::DecodeWebP;

Icon generate(const Config& config, const std::string& value, int64_t size) {
  auto g = NewGeneratorWithConfig(config, 10);
  EXPECT_TRUE(g);
  auto icon = g->Generate(Context::Background(), value, size);
  EXPECT_TRUE(icon) << (icon ? "" : icon.error().Message());
  return icon ? *icon : Icon();
}

TEST(LibraryWebPTest, LossyFilesDecodeAtTheirSizeAndFollowTheQuality) {
  Config opaque = DefaultConfig();
  opaque.BackgroundColor = "#336699";
  // Without a background the icon is transparent around its shapes, and the file keeps alpha.
  for (const auto& [config, alpha] : {std::pair{DefaultConfig(), true}, std::pair{opaque, false}}) {
    SCOPED_TRACE(config.BackgroundColor);
    const Icon icon = generate(config, "alice@example.com", 96);
    std::vector<std::vector<uint8_t>> files;
    for (const int quality : {1, 50, 100}) {
      auto webp = icon.ToWebP(quality);
      ASSERT_TRUE(webp.has_value()) << webp.error().Message();
      const auto d = DecodeWebP(*webp);
      ASSERT_TRUE(d.ok) << quality;
      EXPECT_EQ(d.format, 1) << quality;  // lossy
      EXPECT_EQ(d.width, 96);
      EXPECT_EQ(d.height, 96);
      EXPECT_EQ(d.hasAlpha, alpha);
      files.push_back(*webp);
    }
    EXPECT_LT(files[0].size(), files[2].size());
    EXPECT_NE(files[0], files[1]);
    EXPECT_NE(files[1], files[2]);
    auto lossless = icon.ToWebP();
    ASSERT_TRUE(lossless.has_value());
    EXPECT_EQ(DecodeWebP(*lossless).format, 2);
  }
}

TEST(LibraryWebPTest, RefusalsSayWhy) {
  const Icon icon = generate(DefaultConfig(), "alice", 32);
  // The quality is looked at first, with or without a model.
  for (const int quality : {0, -1, 101, INT_MIN, INT_MAX}) {
    for (const Icon* i : {&icon, static_cast<const Icon*>(nullptr)}) {
      auto webp = i != nullptr ? i->ToWebP(quality) : Icon().ToWebP(quality);
      ASSERT_FALSE(webp.has_value()) << quality;
      EXPECT_EQ(webp.error().Message(),
                "quiltmark: invalid input for quality: must be between 1 "
                "and 100 (got: " +
                    std::to_string(quality) + ")");
      ASSERT_NE(webp.error().As<ErrInvalidInput>(), nullptr);
      EXPECT_EQ(webp.error().As<ErrInvalidInput>()->Field, "quality");
    }
  }
  for (auto webp : {Icon().ToWebP(), Icon().ToWebP(80)}) {
    ASSERT_FALSE(webp.has_value());
    EXPECT_EQ(webp.error().Message(), "quiltmark: invalid icon: icon data is nil");
    EXPECT_TRUE(webp.error().Is<ErrInvalidIcon>());
  }
  // WebP's largest image is one pixel smaller than the PNG renderer's; larger ones are refused
  // before any pixel is made.
  Config unlimited = DefaultConfig();
  unlimited.MaxIconSize = -1;
  for (const int64_t size : {int64_t{16384}, int64_t{1} << 40}) {
    const Icon large = generate(unlimited, "alice", size);
    for (auto webp : {large.ToWebP(), large.ToWebP(50)}) {
      ASSERT_FALSE(webp.has_value()) << size;
      const std::string edge = std::to_string(size);
      EXPECT_EQ(webp.error().Message(),
                "quiltmark: WebP rendering failed: quiltmark: WebP writer: image too large: " +
                    edge + " x " + edge + " pixels exceeds WebP's limit of 16383 x 16383");
      ASSERT_NE(webp.error().As<ErrRenderFailed>(), nullptr);
      EXPECT_EQ(webp.error().As<ErrRenderFailed>()->Format, "WebP");
    }
  }
}

// Run in a child process: ToWebP within 512 MiB of address space, its message on standard
// error, and exit status 0 for an ErrRenderFailed.
[[noreturn, maybe_unused]] void encodeWithLittleMemory(const Icon& icon) {
  const rlim_t bytes = rlim_t{512} << 20;
  const rlimit limit{bytes, bytes};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
  auto webp = icon.ToWebP();
  if (webp.has_value()) std::_Exit(2);
  std::fprintf(stderr, "%s\n", webp.error().Message().c_str());
  std::_Exit(webp.error().Is<ErrRenderFailed>() ? 0 : 1);
}

// Too little memory for the picture itself (16,000 px is 1 GiB) or for libwebp's working
// buffers beside it (8,192 px is 256 MiB of pixels).
TEST(LibraryWebPTest, RunningOutOfMemoryIsAnErrorValue) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, not a fork of this one
  Config unlimited = DefaultConfig();
  unlimited.MaxIconSize = -1;
  const struct {
    int64_t size;
    const char* message;
  } cases[] = {{16000, "image too large: out of memory for 16000 x 16000 pixels"},
               {8192, "encoding failed: out of memory"}};
  for (const auto& c : cases) {
    const Icon icon = generate(unlimited, "alice", c.size);
    EXPECT_EXIT(encodeWithLittleMemory(icon), ::testing::ExitedWithCode(0),
                std::string("^quiltmark: WebP rendering failed: quiltmark: WebP writer: ") +
                    c.message + "\n$")
        << c.size;
  }
#endif
}

TEST(LibraryWebPTest, EncoderVersionNamesTheLinkedLibwebp) {
  const int v = WebPGetEncoderVersion();
  EXPECT_EQ(std::string(EncoderVersion("webp")),
            "quiltmark-webp/1 libwebp/" + std::to_string(v >> 16) + "." +
                std::to_string((v >> 8) & 0xff) + "." + std::to_string(v & 0xff));
}

}  // namespace
}  // namespace quiltmark
