/*
 * Runs a program as a child process with chosen arguments, environment and streams, and collects
 * its output and status; helpers for files, directories and npm packages stand around it.
 * RunProcess forks, serves the pipes in one poll loop and then reaps the child, and both
 * RunUnprivileged and NpmInstallOnce go through it. The child sees only the environment in the
 * request, so a caller that wants its own must pass CurrentEnvironment().
 */
#include "support/process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quiltmark::cli::testing {

// Failing to make the pipes or to fork throws; a failure in the child before the program starts
// shows as status 125, 126 (chdir) or 127 (execve).
ProcessResult RunProcess(const ProcessRequest& req) {
  int outPipe[2], errPipe[2], inPipe[2];
  if (req.stdoutTerminal) {
    // The terminal's two sides stand in for the pipe of standard output.
    termios raw{};
    ::cfmakeraw(&raw);
    // Raw mode keeps the terminal from altering the output, such as turning "\n" into "\r\n".
    if (::openpty(&outPipe[0], &outPipe[1], nullptr, &raw, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    ::fcntl(outPipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(outPipe[1], F_SETFD, FD_CLOEXEC);
  } else if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Close-on-exec drops the child's spare pipe ends at execve, while the dup2 copies on 0, 1 and 2
  // stay open. A write end of inPipe left in the child would keep its standard input from ever
  // ending.
  if (::pipe2(errPipe, O_CLOEXEC) != 0 || ::pipe2(inPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argStore{req.program};
  argStore.insert(argStore.end(), req.args.begin(), req.args.end());
  // The pointers lead into argStore, which must not change before execve. Both arrays are built
  // before the fork, so the child allocates nothing.
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (const auto& [k, v] : req.env) envStore.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (req.stdinPath.empty()) {
      ::dup2(inPipe[0], 0);
    } else {
      int fd = ::open(req.stdinPath.c_str(), O_RDONLY);
      if (fd < 0) ::_exit(125);
      ::dup2(fd, 0);
    }
    if (req.stdoutPath.empty()) {
      ::dup2(outPipe[1], 1);
    } else {
      // Opened before the umask and chdir below: the mode follows the parent's mask, and a
      // relative path starts at the parent's directory.
      int fd = ::open(req.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) ::_exit(125);
      ::dup2(fd, 1);
    }
    ::dup2(errPipe[1], 2);
    ::umask(req.umask);
    if (req.limit) {
      const rlimit lim{req.limit->value, req.limit->value};
      if (::setrlimit(req.limit->resource, &lim) != 0) ::_exit(125);
    }
    if (!req.cwd.empty() && ::chdir(req.cwd.c_str()) != 0) ::_exit(126);
    ::execve(req.program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::close(inPipe[0]);

  ProcessResult result;
  std::size_t written = 0;
  int inFd = inPipe[1];
  if (req.input.empty()) {
    ::close(inFd);
    inFd = -1;
  }
  // The child is reaped only after the loop, so the pid stays valid here even if the program has
  // already ended.
  if (req.whileRunning) req.whileRunning(pid);
  bool outOpen = true, errOpen = true;
  char buf[65536];
  // Ends when both streams are closed, which can happen only because the parent closed its own
  // copies of the write ends above.
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outOpen) fds[outIdx = n++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[errIdx = n++] = {errPipe[0], POLLIN, 0};
    if (inFd >= 0) fds[inIdx = n++] = {inFd, POLLOUT, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto drain = [&](int idx, int fd, std::string& into, bool& open) {
      if (idx < 0 || fds[idx].revents == 0) return;
      ssize_t r = ::read(fd, buf, sizeof buf);
      if (r > 0) {
        into.append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        // End of file, or a real error: a Linux terminal reports EIO instead of 0 once its other
        // side is closed.
        open = false;
      }
    };
    drain(outIdx, outPipe[0], result.out, outOpen);
    drain(errIdx, errPipe[0], result.err, errOpen);
    if (inIdx >= 0 && fds[inIdx].revents != 0) {
      ssize_t w = ::write(inFd, req.input.data() + written, req.input.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      if (w < 0 || written == req.input.size()) {
        ::close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) ::close(inFd);
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A program killed by signal 9 gives 128 + 9 = 137.
  if (WIFEXITED(wstatus))
    result.status = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus))
    result.status = 128 + WTERMSIG(wstatus);
  return result;
}

// Takes the request by value because, for root, it is rewritten to run through setpriv, with the
// program and its arguments moved behind the options. Returns nullopt when setpriv cannot be
// started or reports an error of its own.
std::optional<ProcessResult> RunUnprivileged(ProcessRequest req) {
  if (::geteuid() != 0) return RunProcess(req);
  if (!req.cwd.empty()) {
    std::error_code ec;
    std::filesystem::permissions(
        req.cwd,
        std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
            std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
        std::filesystem::perm_options::add, ec);
  }
  std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups", req.program};
  args.insert(args.end(), req.args.begin(), req.args.end());
  req.program = "/usr/bin/setpriv";
  req.args = std::move(args);
  ProcessResult r = RunProcess(req);
  if (r.status == 127 || r.err.starts_with("setpriv:")) return std::nullopt;
  return r;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quiltmark-cli-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore permissions that tests took away, so that everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Done before the iterator advances, since it is the next increment that opens this directory.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(e.path().filename());
  }
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

std::map<std::string, std::string> CurrentEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Splits at the first '=', so "A=b=c" gives A the value "b=c".
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const auto colon = dirs.find(':', start);
    const std::string dir = dirs.substr(start, colon - start);
    // Empty entries are skipped: "/a::/b" tries /a and then /b.
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) {
      return dir + "/" + program;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return {};
}

// Returns an empty string on success, else the error text. The stamp holds the lock file's
// content, so a changed lock installs again.
std::string NpmInstallOnce(const std::string& npm, const std::string& dir) {
  const std::string lock = ReadFile(dir + "/package-lock.json");
  const std::string stamp = dir + "/node_modules/.quiltmark-lock";
  if (std::filesystem::exists(stamp) && ReadFile(stamp) == lock) return {};
  ProcessRequest install;
  install.program = npm;
  install.args = {"ci", "--no-audit", "--no-fund", "--ignore-scripts"};
  install.env = CurrentEnvironment();
  install.cwd = dir;
  const ProcessResult r = RunProcess(install);
  if (r.status != 0) return "npm ci failed:\n" + r.out + r.err;
  // Written last, so that a failed install is not taken for a finished one.
  WriteFile(stamp, lock);
  return {};
}

}  // namespace quiltmark::cli::testing
