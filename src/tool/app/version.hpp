#pragma once
// The build stamps, the version text made from them, and the version command.
#include <string>

namespace quiltmark::cli {

class Tool;

// Build stamps; the compiled-in ones come from the build (dev / unknown / unknown).
struct BuildInfo {
  std::string Version;
  std::string Commit;
  std::string BuildDate;
};
BuildInfo DefaultBuildInfo();

// The version text of the given stamps, and of the compiled-in ones.
std::string getVersionString(const BuildInfo& build);
std::string getVersionString();

// Adds `version`, which prints the version text of the tool's stamps.
void registerVersionCommand(Tool& tool);

}  // namespace quiltmark::cli
