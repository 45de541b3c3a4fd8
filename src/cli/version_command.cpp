/*
 * Registers the `version` command with text built up front; the action holds its own copy, so it
 * can run after this function has returned.
 */
#include <ostream>

#include "cli/root.hpp"

namespace quiltmark::cli {

void registerVersionCommand(Tool& tool) {
  std::string text = getVersionString(tool.Build());
  tool.AddCommand({
      .use = "version",
      .shortDesc = "Print version information",
      .longDesc = "Print the version, build commit, and build date information for quiltmark CLI",
      .exactArgs = std::nullopt,
      .requiredFlags = {},
      .action = [text](const Invocation& inv) -> Status {
        inv.out << text;
        return {};
      },
  });
}

}  // namespace quiltmark::cli
