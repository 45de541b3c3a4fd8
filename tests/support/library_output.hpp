#pragma once
// What the library itself makes of a value: the reference the tool's and the server's
// end-to-end tests compare their output with.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "quiltmark/config.hpp"
#include "quiltmark/context.hpp"
#include "quiltmark/generator.hpp"

namespace quiltmark::cli::testing {

// The SVG text or the PNG bytes of the value, with the tool's default settings unless given;
// a failure fails the calling test.
inline std::string LibraryOutput(const std::string& value, int64_t size, bool png,
                                 const Config& config = DefaultConfig()) {
  auto gen = NewGeneratorWithConfig(config, 10);
  EXPECT_TRUE(gen);
  if (!gen) return {};
  auto icon = gen->Generate(Context::Background(), value, size);
  EXPECT_TRUE(icon) << (icon ? "" : icon.error().Message());
  if (!icon) return {};
  if (png) {
    auto bytes = icon->ToPNG();
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }
  auto svg = icon->ToSVG();
  return svg ? *svg : std::string();
}

// The WebP file of the value: lossless, or lossy at `quality`.
inline std::string LibraryWebP(const std::string& value, int64_t size,
                               std::optional<int> quality = std::nullopt,
                               const Config& config = DefaultConfig()) {
  auto gen = NewGeneratorWithConfig(config, 10);
  EXPECT_TRUE(gen);
  if (!gen) return {};
  auto icon = gen->Generate(Context::Background(), value, size);
  EXPECT_TRUE(icon) << (icon ? "" : icon.error().Message());
  if (!icon) return {};
  auto bytes = quality ? icon->ToWebP(*quality) : icon->ToWebP();
  EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().Message());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace quiltmark::cli::testing
