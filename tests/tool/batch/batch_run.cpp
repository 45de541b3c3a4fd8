/*
 * Starts the tool, or another program, as a child process for the tests and collects its output
 * and exit status. The ordinary variants differ only in what they pass to spawn, which fills in a
 * request for the shared process runner. The terminal variant does its own fork, exec, read and
 * wait, because the child needs a pseudo-terminal.
 */
#include "tool/batch/batch_run.hpp"

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace quiltmark::cli::batchtest {
namespace fs = std::filesystem;

namespace {

// The pointers refer to the strings in v, which must stay alive and unchanged while the result is
// used. The closing null is the end mark execve requires.
std::vector<char*> cStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Runs in the forked child and leaves through _exit, so the exit handlers and buffered output
// copied from the test process are not run or written a second time. Status 126 means the
// directory change failed, 127 that the exec did.
[[noreturn]] void execTool(const fs::path& cwd, const std::vector<std::string>& args,
                           const std::vector<std::string>& env) {
  if (::chdir(cwd.c_str()) != 0) ::_exit(126);
  std::vector<std::string> argv{toolPath().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envv = env;
  auto a = cStrings(argv);
  auto e = cStrings(envv);
  ::execve(a[0], a.data(), e.data());
  ::_exit(127);
}

int waitStatus(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  // Follows the shell convention: a child ended by SIGINT (2) gives 130.
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

}  // namespace

fs::path toolPath() {
  return fs::path(QUILTMARK_CLI_BINARY);
}

std::vector<std::string> cleanEnv(const fs::path& home) {
  return {"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
}

namespace {

// Runs through the tests' shared process runner: the tool with exactly the given
// environment, standard input at its end from the start.
ToolRun spawn(const std::string& program, const fs::path& cwd, const std::vector<std::string>& args,
              const std::vector<std::string>& env, const std::function<void(pid_t)>& whileRunning,
              std::optional<ResourceLimit> limit) {
  testing::ProcessRequest req;
  req.program = program;
  req.args = args;
  for (const std::string& entry : env) {
    // Splits at the first "=" only, so "A=b=c" sets A to "b=c"; an entry without "=" becomes a
    // name with an empty value.
    const size_t eq = entry.find('=');
    req.env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
  }
  req.cwd = cwd.string();
  req.limit = limit;
  req.whileRunning = whileRunning;
  const testing::ProcessResult result = testing::RunProcess(req);
  return ToolRun{result.status, result.out, result.err};
}

}  // namespace

ToolRun runToolWith(const fs::path& cwd, const std::vector<std::string>& args,
                    const std::vector<std::string>& env,
                    const std::function<void(pid_t)>& whileRunning) {
  return spawn(toolPath().string(), cwd, args, env, whileRunning, std::nullopt);
}

ToolRun runToolLimited(const fs::path& cwd, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, ResourceLimit limit) {
  return spawn(toolPath().string(), cwd, args, env, nullptr, limit);
}

ToolRun runProgram(const std::string& program, const fs::path& cwd,
                   const std::vector<std::string>& args, const std::vector<std::string>& env) {
  return spawn(program, cwd, args, env, nullptr, std::nullopt);
}

ToolRun runTool(const fs::path& cwd, const std::vector<std::string>& args,
                const std::vector<std::string>& env) {
  return runToolWith(cwd, args, env, nullptr);
}

ToolRun runToolInTerminal(const fs::path& cwd, const std::vector<std::string>& args,
                          const std::vector<std::string>& env) {
  termios tio{};
  tio.c_iflag = ICRNL;
  tio.c_oflag = 0;  // no "\n" -> "\r\n"
  tio.c_cflag = CS8 | CREAD;
  tio.c_lflag = 0;
  winsize ws{};
  ws.ws_row = 24;
  // A fixed width keeps the output independent of the terminal the tests are run from.
  ws.ws_col = 200;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, &tio, &ws);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  // Never returns in the child, so the code below runs in the parent alone.
  if (pid == 0) execTool(cwd, args, env);
  ToolRun run;
  char buf[65536];
  // Drains the terminal before waiting for the child, which could otherwise block on a full
  // terminal buffer and never exit.
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      run.out.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  ::close(master);
  run.status = waitStatus(pid);
  return run;
}

}  // namespace quiltmark::cli::batchtest
