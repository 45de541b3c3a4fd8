#pragma once
// The playground page served at `/`: one self-contained HTML page (its text is
// src/tool/serve/playground.html) that starts from the server's defaults.
#include <string>
#include <string_view>

#include "tool/serve/serve_settings.hpp"

namespace quiltmark::cli {

// The page's text with the placeholder {{DEFAULTS}} for the defaults' JSON.
std::string_view PlaygroundTemplate();

// The page for a server whose answers default to `defaults`.
std::string PlaygroundPage(const IconSettings& defaults, const IconLimits& limits);

}  // namespace quiltmark::cli
