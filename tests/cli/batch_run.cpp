/*
 * Starts the built tool as a child process and returns its output and exit status. The pipe
 * variants share spawnTool, which forks, redirects the three standard streams, optionally sets a
 * resource limit, and reads both pipes to their end before it waits for the child. The terminal
 * variant uses a pseudo-terminal instead, where both output streams arrive as one.
 */
#include "batch_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace quiltmark::cli::batchtest {
namespace fs = std::filesystem;

namespace {

// The pointers refer to the strings in v, so v must stay alive and unchanged until execve. The
// closing null marks the end of the list.
std::vector<char*> cStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Runs in the forked child and never returns. Status 126 means the folder could not be entered,
// 127 that the tool could not be started. _exit skips the exit handlers and buffered output
// inherited from the test process.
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

// A child ended by a signal is reported as 128 plus its number, so SIGKILL (9) gives 137.
int waitStatus(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

// Reads both descriptors until both are closed.
void drain(int outFd, std::string& out, int errFd, std::string& err) {
  // Both pipes are watched together. Reading one to its end first could hang: the child would
  // block on the other once that was full and never close the first.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips entries with a negative descriptor, so the closed pipe is not reported again.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

fs::path toolPath() {
  return fs::path(QUILTMARK_CLI_BINARY);
}

std::vector<std::string> cleanEnv(const fs::path& home) {
  return {"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
}

namespace {

ToolRun spawnTool(const fs::path& cwd, const std::vector<std::string>& args,
                  const std::vector<std::string>& env,
                  const std::function<void(pid_t)>& whileRunning, const ResourceLimit* limit) {
  int out[2], err[2];
  // The originals close at exec, while the copies that dup2 makes on 1 and 2 do not inherit the
  // flag and stay open for the tool.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    if (limit != nullptr) {
      // Setting the hard limit too keeps an unprivileged tool from raising it again. Status 125
      // marks a failure to set it.
      const rlimit lim{limit->value, limit->value};
      if (::setrlimit(limit->resource, &lim) != 0) ::_exit(125);
    }
    execTool(cwd, args, env);
  }
  ::close(out[1]);
  ::close(err[1]);
  ToolRun run;
  // Nothing is read until this callback returns, so a tool that fills a pipe stays blocked
  // meanwhile. The child may not have reached execve yet when it is called.
  if (whileRunning) whileRunning(pid);
  drain(out[0], run.out, err[0], run.err);
  run.status = waitStatus(pid);
  return run;
}

}  // namespace

ToolRun runToolWith(const fs::path& cwd, const std::vector<std::string>& args,
                    const std::vector<std::string>& env,
                    const std::function<void(pid_t)>& whileRunning) {
  return spawnTool(cwd, args, env, whileRunning, nullptr);
}

ToolRun runToolLimited(const fs::path& cwd, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, ResourceLimit limit) {
  return spawnTool(cwd, args, env, nullptr, &limit);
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
  ws.ws_col = 200;
  int master = -1;
  // The child gets the terminal as its input, output and error stream, so error text also ends up
  // in run.out and run.err stays empty.
  const pid_t pid = ::forkpty(&master, nullptr, &tio, &ws);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) execTool(cwd, args, env);
  ToolRun run;
  char buf[65536];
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
