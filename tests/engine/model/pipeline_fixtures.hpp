#pragma once
// Shared by the pipeline tests: the default settings and two hashes whose models are derived
// by hand in icon_model_test.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "engine/model/config.hpp"
#include "engine/model/pipeline.hpp"
#include "quiltmark/context.hpp"

namespace quiltmark::engine {

// Rotated wedges and triangles with centre circles; every value is exact in binary.
inline constexpr std::string_view kHashA = "04134e009f80123456789abcdef012345fffffff";
// Circles on the sides, rotated diamonds in the corners, an inverted diamond in the centre.
inline constexpr std::string_view kHashB = "fc306100323fedcba9876543210fedcba8000000";

inline std::shared_ptr<const ColorConfig> sharedDefaults() {
  static const auto config = std::make_shared<const ColorConfig>(DefaultColorConfig());
  return config;
}

inline IconPtr mustGenerate(std::string_view hash, double size,
                            const std::shared_ptr<const ColorConfig>& config = sharedDefaults()) {
  auto icon = generateIcon(Context::Background(), config, hash, size);
  EXPECT_TRUE(icon.has_value()) << hash << ": " << (icon ? "" : icon.error().Message());
  return icon ? *icon : nullptr;
}

}  // namespace quiltmark::engine
