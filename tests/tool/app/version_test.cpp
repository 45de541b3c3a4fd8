/*
 * Checks the version text for the combinations of set and unset build stamps, that the stamps
 * compiled into the binary are the ones used by default, and that a tool given an empty version
 * has no version option. The tool writes to string streams here, so its output is read without
 * starting a process.
 */
#include "tool/app/version.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "tool/app/root.hpp"
#include "tool/commands.hpp"

namespace quiltmark::cli {
namespace {

TEST(VersionStringTest, FourFormsByWhichStampsAreSet) {
  struct Case {
    BuildInfo build;
    std::string text;
  };
  const Case cases[] = {
      {{"dev", "unknown", "unknown"}, "quiltmark version dev\n"},
      {{"1.2.0", "abc123", "unknown"}, "quiltmark version 1.2.0\nBuilt from commit abc123\n"},
      {{"1.2.0", "unknown", "2024-05-01"}, "quiltmark version 1.2.0\nBuilt on 2024-05-01\n"},
      {{"1.2.0", "abc123", "2024-05-01"},
       "quiltmark version 1.2.0\nBuilt from commit abc123 on 2024-05-01\n"},
      // Only the exact word "unknown" means not provided.
      {{"dev", "Unknown", "unknown"}, "quiltmark version dev\nBuilt from commit Unknown\n"},
      {{"", "unknown", "unknown"}, "quiltmark version \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(getVersionString(c.build), c.text);
  }
}

TEST(VersionStringTest, CompiledInStampsComeFromTheBuild) {
  EXPECT_EQ(getVersionString(),
            getVersionString(BuildInfo{QUILTMARK_TEST_STAMP_VERSION, QUILTMARK_TEST_STAMP_COMMIT,
                                       QUILTMARK_TEST_STAMP_BUILD_DATE}));
  // A build that names no version is the project's version, never "dev".
  if (std::string(QUILTMARK_TEST_VERSION_SET).empty()) {
    EXPECT_EQ(DefaultBuildInfo().Version, QUILTMARK_TEST_PROJECT_VERSION);
  }
}

TEST(VersionOptionTest, EmptyVersionRemovesTheOption) {
  std::ostringstream out, err;
  Tool tool(AddCommands, BuildInfo{"", "unknown", "unknown"}, out, err);
  const char* help[] = {"quiltmark", "--help"};
  EXPECT_EQ(tool.Run(2, help), 0);
  EXPECT_EQ(out.str().find("--version"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("--help"), std::string::npos);

  // Both runs share the two streams. The check on err below matches at its very start, so it also
  // shows that the help run wrote nothing there.
  const char* version[] = {"quiltmark", "--version"};
  EXPECT_EQ(tool.Run(2, version), 1);
  // With position 0, rfind matches only at the beginning, so what follows the error line is left
  // open.
  EXPECT_EQ(err.str().rfind("Error: unknown flag: --version\n", 0), 0u) << err.str();
}

}  // namespace
}  // namespace quiltmark::cli
