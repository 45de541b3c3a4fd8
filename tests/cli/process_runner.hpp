#pragma once
// Runs a program in a child process with a given environment and working directory, and
// collects its exit status and both output streams.
#include <map>
#include <string>
#include <vector>

namespace quiltmark::cli::testing {

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

struct ProcessRequest {
  std::string program;
  std::vector<std::string> args;           // without the program name
  std::map<std::string, std::string> env;  // the whole environment
  std::string cwd;                         // empty: the test's own
  std::string input;                       // written to standard input
  std::string stdoutPath;                  // non-empty: standard output goes to this file
  mode_t umask = 022;
};

ProcessResult RunProcess(const ProcessRequest& req);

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
void WriteFile(const std::string& path, const std::string& data);

}  // namespace quiltmark::cli::testing
