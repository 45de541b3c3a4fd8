#pragma once
// Building one icon model from a hash: hue, theme, colour choice and the placed shapes.
#include <memory>
#include <string_view>
#include <vector>

#include "engine/color.hpp"
#include "engine/config.hpp"
#include "engine/icon.hpp"
#include "quiltmark/context.hpp"
#include "quiltmark/errors.hpp"

namespace quiltmark::engine {

// Expects a hash that IsValidHash accepts and a size the caller has already checked.
Result<IconPtr> generateIcon(const Context& ctx, const std::shared_ptr<const ColorConfig>& config,
                             std::string_view hash, double size);

Result<double> extractHue(std::string_view hash);
Result<std::vector<int>> selectColors(std::string_view hash, const std::vector<Color>& availableColors);

}  // namespace quiltmark::engine
