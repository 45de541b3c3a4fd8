#pragma once
// The facts of an icon as a JSON object, the same from `generate --json` and the server's
// /v1/<value>.json. Its fields are documented in the README and only ever added to.
#include <string>

#include "quiltmark/config.hpp"
#include "quiltmark/errors.hpp"
#include "quiltmark/icon.hpp"

namespace quiltmark::cli {

// The object's "schema": raised only if a field changes meaning or goes away.
inline constexpr int kIconJsonSchema = 1;

// One line of JSON, without a newline, with the settings of `config` that decide the drawing.
// Fails as Icon::Facts does.
Result<std::string> IconJson(const Icon& icon, const Config& config);

}  // namespace quiltmark::cli
