#pragma once
// Runs the built quiltmark executable in a fresh directory with its own HOME and nothing else
// from the developer's environment.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "quiltmark/config.hpp"
#include "quiltmark/context.hpp"
#include "quiltmark/generator.hpp"
#include "support/library_output.hpp"
#include "support/process_runner.hpp"
#include "tool/app/root.hpp"

namespace quiltmark::cli::testing {

class CliE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    home = tmp / "home";
    work = tmp / "work";
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
    char* real = ::realpath(work.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    realWork = real;
    std::free(real);
  }

  ProcessResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                    const std::string& cwd = "") {
    ProcessRequest req;
    req.program = QUILTMARK_CLI_BINARY;
    req.args = std::move(args);
    req.env = {{"HOME", home}, {"PATH", "/usr/bin:/bin"}};
    for (auto& [k, v] : env) req.env[k] = v;
    req.cwd = cwd.empty() ? work : cwd;
    return RunProcess(req);
  }

  // What the library itself makes of the value.
  static std::string libraryOutput(const std::string& value, int64_t size,
                                   const Config& config = DefaultConfig(), bool png = false) {
    return LibraryOutput(value, size, png, config);
  }

  // The version text of the stamps compiled into the tool (version_test.cpp checks that they
  // are the ones the build chose).
  static std::string getVersionText() { return getVersionString(DefaultBuildInfo()); }

  static bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
  }

  TempDir tmp;
  std::string home, work, realWork;
};

}  // namespace quiltmark::cli::testing
