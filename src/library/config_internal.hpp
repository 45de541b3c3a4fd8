#pragma once
// How the library configuration reaches the engine, and how its limits are read.
#include <cstdint>
#include <string_view>

#include "engine/model/config.hpp"
#include "quiltmark/config.hpp"
#include "quiltmark/errors.hpp"

namespace quiltmark {

// True for the empty text (no background) and for #rgb or #rrggbb.
bool isValidHexColor(std::string_view color);

// Validates the configuration, then copies it field by field into the engine's settings.
Result<engine::ColorConfig> toEngineColorConfig(const Config& config);

// 0 selects the default; every negative value means no limit (-1).
int64_t effectiveMaxIconSize(const Config& config);
int64_t effectiveMaxInputLength(const Config& config);
int64_t effectiveMaxComplexity(const Config& config);

}  // namespace quiltmark
