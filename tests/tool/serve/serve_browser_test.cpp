// The playground page in Debian's Chromium, driven by playwright-core (browser/): the npm
// project is installed with `npm ci` on first use, the real server is started, and
// browser/playground.test.mjs (node's test runner) does the clicking and checking.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tool/serve/serve_process.hpp"

namespace quiltmark::cli::testing {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

TEST(ServeBrowser, ThePlaygroundWorksInChromium) {
  if (!std::filesystem::exists(kChromium)) {
    GTEST_SKIP() << "Chromium is not installed at " << kChromium
                 << " (scripts/install-deps.sh test installs Debian's chromium)";
  }
  const std::string node = FindOnPath("node"), npm = FindOnPath("npm");
  ASSERT_FALSE(node.empty()) << "node is missing: scripts/install-deps.sh test installs Node.js";
  ASSERT_FALSE(npm.empty()) << "npm is missing: scripts/install-deps.sh test installs npm";

  // playwright-core as the lock file pins it, installed once per build tree. It downloads
  // no browser: the test uses Debian's.
  const std::string dir = QUILTMARK_BROWSER_TEST_DIR;
  const std::string installed = NpmInstallOnce(npm, dir);
  ASSERT_EQ(installed, "");

  // Defaults of its own, which the page must start from and reset to (the script knows them).
  ServerProcess server({"--threads", "2", "--size", "48", "--padding", "0.12"});
  ASSERT_NE(server.port(), 0);
  ProcessRequest run;
  run.program = node;
  const std::string screenshot = dir + "/playground-screenshot.png";
  run.args = {"--test", "--test-reporter=tap", dir + "/playground.test.mjs"};
  run.env = CurrentEnvironment();
  run.env["PLAYGROUND_URL"] = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  run.env["SCREENSHOT"] = screenshot;
  run.env["CHROMIUM"] = kChromium;
  run.cwd = dir;
  const ProcessResult r = RunProcess(run);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // A script that failed to load runs no scenario, and node would still say none failed.
  EXPECT_NE(r.out.find("\n# fail 0\n"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.out.find("\n# pass 0\n"), std::string::npos) << r.out << r.err;
  std::error_code ec;
  EXPECT_GT(std::filesystem::file_size(screenshot, ec), 1000u) << ec.message();
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace quiltmark::cli::testing
