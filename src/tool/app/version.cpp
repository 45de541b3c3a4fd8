/*
 * Turns the build's stamps into the version text and adds the command that prints it; a stamp that
 * is not defined at compile time gets a fallback here.
 */
#include "tool/app/version.hpp"

#include <ostream>

#include "tool/app/root.hpp"

#ifndef QUILTMARK_STAMP_VERSION
#define QUILTMARK_STAMP_VERSION "dev"
#endif
#ifndef QUILTMARK_STAMP_COMMIT
// This fallback, like the date's, must stay the exact word that getVersionString compares with, or
// the text would say "Built from commit unknown".
#define QUILTMARK_STAMP_COMMIT "unknown"
#endif
#ifndef QUILTMARK_STAMP_BUILD_DATE
#define QUILTMARK_STAMP_BUILD_DATE "unknown"
#endif

namespace quiltmark::cli {

BuildInfo DefaultBuildInfo() {
  return BuildInfo{QUILTMARK_STAMP_VERSION, QUILTMARK_STAMP_COMMIT, QUILTMARK_STAMP_BUILD_DATE};
}

std::string getVersionString(const BuildInfo& build) {
  // "unknown" marks a stamp the build did not set; compared exactly.
  const bool hasCommit = build.Commit != "unknown";
  const bool hasDate = build.BuildDate != "unknown";
  std::string text = "quiltmark version " + build.Version + "\n";
  // Commit "abc" with date "unknown" gives "Built from commit abc"; with both unknown the text
  // ends after its first line. An empty stamp counts as set.
  if (hasCommit && hasDate) {
    text += "Built from commit " + build.Commit + " on " + build.BuildDate + "\n";
  } else if (hasCommit) {
    text += "Built from commit " + build.Commit + "\n";
  } else if (hasDate) {
    text += "Built on " + build.BuildDate + "\n";
  }
  return text;
}

std::string getVersionString() {
  return getVersionString(DefaultBuildInfo());
}

void registerVersionCommand(Tool& tool) {
  // Made once at registration from the tool's own stamps; the action keeps a copy, so it needs no
  // reference to the tool.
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
