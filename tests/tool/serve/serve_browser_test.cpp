// The playground page in Debian's Chromium, driven by playwright-core (browser/): the npm
// project is installed with `npm ci` on first use, the real server is started, and
// browser/playground.test.mjs (node's test runner) does the clicking and checking.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tool/serve/serve_process.hpp"

extern char** environ;

namespace quiltmark::cli::testing {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

// The test's own environment, for npm and node (their caches and settings live in HOME).
std::map<std::string, std::string> processEnv() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

std::string which(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const auto colon = dirs.find(':', start);
    const std::string dir = dirs.substr(start, colon - start);
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
      return dir + "/" + program;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return {};
}

TEST(ServeBrowser, ThePlaygroundWorksInChromium) {
  if (!std::filesystem::exists(kChromium)) {
    GTEST_SKIP() << "Chromium is not installed at " << kChromium
                 << " (scripts/install-deps.sh test installs Debian's chromium)";
  }
  const std::string node = which("node"), npm = which("npm");
  ASSERT_FALSE(node.empty()) << "node is missing: scripts/install-deps.sh test installs Node.js";
  ASSERT_FALSE(npm.empty()) << "npm is missing: scripts/install-deps.sh test installs npm";

  // playwright-core as the lock file pins it, installed once per build tree. It downloads
  // no browser: the test uses Debian's.
  const std::string dir = QUILTMARK_BROWSER_TEST_DIR;
  const std::string lock = ReadFile(dir + "/package-lock.json");
  const std::string stamp = dir + "/node_modules/.quiltmark-lock";
  if (!std::filesystem::exists(stamp) || ReadFile(stamp) != lock) {
    ProcessRequest install;
    install.program = npm;
    install.args = {"ci", "--no-audit", "--no-fund", "--ignore-scripts"};
    install.env = processEnv();
    install.cwd = dir;
    const ProcessResult r = RunProcess(install);
    ASSERT_EQ(r.status, 0) << "npm ci failed:\n" << r.out << r.err;
    WriteFile(stamp, lock);
  }

  // Defaults of its own, which the page must start from and reset to (the script knows them).
  ServerProcess server({"--threads", "2", "--size", "48", "--padding", "0.12"});
  ASSERT_NE(server.port(), 0);
  ProcessRequest run;
  run.program = node;
  const std::string screenshot = dir + "/playground-screenshot.png";
  run.args = {"--test", "--test-reporter=tap", dir + "/playground.test.mjs"};
  run.env = processEnv();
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
