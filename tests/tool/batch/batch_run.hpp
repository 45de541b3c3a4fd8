#pragma once
// Runs the built tool as a child process with a clean environment, capturing its output; or
// under a pseudo-terminal, or so that the caller can signal it while it works.

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/process_runner.hpp"

namespace quiltmark::cli::batchtest {

struct ToolRun {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // standard output (everything, under a terminal)
  std::string err;  // standard error (empty under a terminal)
};

// The tool built next to these tests.
std::filesystem::path toolPath();

// The environment every run starts from: HOME and PATH only.
std::vector<std::string> cleanEnv(const std::filesystem::path& home);

// Runs the tool in `cwd` with `env` and waits for it.
ToolRun runTool(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                const std::vector<std::string>& env);

// Like runTool, but standard input, output and error are one pseudo-terminal (output
// post-processing off, so line breaks arrive as written).
ToolRun runToolInTerminal(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                          const std::vector<std::string>& env);

// Like runTool, and calls `whileRunning(pid)` once the child has started; it returns when the
// child should be left to finish.
ToolRun runToolWith(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                    const std::vector<std::string>& env,
                    const std::function<void(pid_t)>& whileRunning);

using testing::ResourceLimit;

// Like runTool, with one resource limit set in the child before the tool starts.
ToolRun runToolLimited(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, ResourceLimit limit);

// Runs another program (a wrapper that starts the tool, such as unshare or strace) like
// runTool runs the tool.
ToolRun runProgram(const std::string& program, const std::filesystem::path& cwd,
                   const std::vector<std::string>& args, const std::vector<std::string>& env);

// The shared temporary directory of the tool's tests, seen as a filesystem path.
class TempDir {
 public:
  std::filesystem::path path() const { return dir_.path(); }

 private:
  testing::TempDir dir_;
};

inline std::string readFile(const std::filesystem::path& p) {
  return testing::ReadFile(p);
}
inline void writeFile(const std::filesystem::path& p, const std::string& content) {
  testing::WriteFile(p, content);
}

}  // namespace quiltmark::cli::batchtest
