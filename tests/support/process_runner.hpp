#pragma once
// Runs a program in a child process with a given environment and working directory, and
// collects its exit status and both output streams.
#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quiltmark::cli::testing {

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// A limit set in the child before the program starts (soft and hard alike).
struct ResourceLimit {
  int resource;  // RLIMIT_...
  rlim_t value;
};

struct ProcessRequest {
  std::string program;
  std::vector<std::string> args;           // without the program name
  std::map<std::string, std::string> env;  // the whole environment
  std::string cwd;                         // empty: the test's own
  std::string input;                       // written to standard input
  std::string stdinPath;                   // non-empty: standard input is this file instead
  std::string stdoutPath;                  // non-empty: standard output goes to this file
  // Standard output is a pseudo-terminal (raw: bytes arrive as written), read into `out`.
  bool stdoutTerminal = false;
  mode_t umask = 022;
  std::optional<ResourceLimit> limit;
  // Called once the child has started, before its output is read; the run goes on when it
  // returns.
  std::function<void(pid_t)> whileRunning;
};

ProcessResult RunProcess(const ProcessRequest& req);

// Runs the request as a user whom permission bits bind: as it is, unless the tests run as root;
// then as nobody (uid and gid 65534, no other groups) through setpriv, after opening the
// working directory to all for reading and entering. No value when that cannot be done here.
std::optional<ProcessResult> RunUnprivileged(ProcessRequest req);

// Why a test skips when RunUnprivileged gives no value.
inline constexpr const char* kNoUnprivilegedRun =
    "the tests run as root and cannot run the tool as nobody here (setpriv, or a build "
    "directory nobody may enter)";

// A fresh directory under the system's temporary folder, removed with its contents on
// destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
// The names in a directory (without "." and ".."), sorted.
std::vector<std::string> ListDir(const std::string& dir);
void WriteFile(const std::string& path, const std::string& data);

// The test process's own environment, for a child that needs it (npm and node keep their
// caches and settings under HOME).
std::map<std::string, std::string> CurrentEnvironment();
// The path of a program found on PATH, or empty.
std::string FindOnPath(const std::string& program);
// Installs the npm project in `dir` with `npm ci`, as its package-lock.json pins it, unless the
// same lock file was installed there before; the npm program given. Empty on success, else npm's
// output.
std::string NpmInstallOnce(const std::string& npm, const std::string& dir);

}  // namespace quiltmark::cli::testing
