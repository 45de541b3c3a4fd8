/*
 * Runs the real server binary as a child process for tests and talks to it over loopback, either
 * with one request per connection or over a raw connection kept open. Starting forks and execs the
 * binary with its output sent to files, then polls the stderr file until the line naming the port
 * appears. Once the child is reaped its exit status is kept, and signalling, waiting and
 * destruction all check it first, since the pid may by then belong to another process. Small
 * helpers pick out header fields and metric samples, or ask the library directly whether it takes
 * a value.
 */
#include "tool/serve/serve_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "quiltmark/config.hpp"
#include "quiltmark/context.hpp"
#include "quiltmark/generator.hpp"

namespace quiltmark::cli::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

tcp::endpoint loopback(uint16_t port) {
  return tcp::endpoint(asio::ip::make_address("127.0.0.1"), port);
}

}  // namespace

ServerProcess::ServerProcess(std::vector<std::string> args, std::map<std::string, std::string> env,
                             std::vector<std::string> wrapper) {
  // The work sits in a void function because gtest's ASSERT macros return from the function they
  // are in and cannot be used in a constructor.
  start(std::move(args), std::move(env), std::move(wrapper));
}

void ServerProcess::start(std::vector<std::string> args, std::map<std::string, std::string> env,
                          std::vector<std::string> wrapper) {
  home_ = dir_ / "home";
  ::mkdir(home_.c_str(), 0755);
  // Wrapper words come first, so a wrapper is what gets executed and the server command becomes
  // its arguments. execve does not search PATH, so its first word must be a path.
  std::vector<std::string> argStore = std::move(wrapper);
  // Port 0 lets the kernel pick a free port. The caller's arguments follow, and the nginx test
  // counts on its own later --listen taking effect.
  for (const char* word : {QUILTMARK_CLI_BINARY, "serve", "--listen", "127.0.0.1:0"}) {
    argStore.emplace_back(word);
  }
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::map<std::string, std::string> fullEnv{{"HOME", home_}, {"PATH", "/usr/bin:/bin"}};
  // Sanitizer settings of the test run reach the server too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) fullEnv[name] = v;
  }
  // Applied last, so a caller can replace even HOME or PATH.
  for (auto& [k, v] : env) fullEnv[k] = v;
  std::vector<std::string> envStore;
  for (const auto& [k, v] : fullEnv) envStore.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  // These pointers refer into argStore and envStore, which must not change before the exec.
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string out = dir_ / "stdout", err = dir_ / "stderr";

  pid_ = ::fork();
  if (pid_ == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0) ::_exit(125);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    if (::chdir(home_.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ASSERT_GT(pid_, 0) << "fork failed";
  // Sanitized builds start slowly; the wait is bounded all the same.
  const std::string listening = "Listening on http://127.0.0.1:";
  for (int i = 0; i < 600 && port_ == 0; ++i) {
    const std::string text = Stderr();
    if (const auto at = text.find(listening); at != std::string::npos) {
      // The file may be read while the line is half written; without waiting for its end, port
      // 8081 could be taken as 80.
      const auto end = text.find("/\n", at);
      if (end != std::string::npos) {
        port_ = static_cast<uint16_t>(std::stoi(text.substr(at + listening.size())));
        break;
      }
    }
    // A zero timeout only asks whether the child has ended; if so, there is no point in waiting
    // out the 15 seconds (600 times 25 ms).
    if (Wait(std::chrono::milliseconds(0)) >= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_NE(port_, 0) << "the server did not start; stderr:\n" << Stderr();
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
}

void ServerProcess::Signal(int sig) const {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

// Gives the exit code, or 128 plus the signal number (137 for SIGKILL), or -1 if the child still
// runs at the deadline. The child is checked at least once, even with a zero timeout.
int ServerProcess::Wait(std::chrono::milliseconds timeout) {
  if (status_) return *status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return *status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int ServerProcess::Stop() {
  Signal(SIGTERM);
  return Wait();
}

std::string ServerProcess::Stdout() const {
  return ReadFile(dir_ / "stdout");
}
std::string ServerProcess::Stderr() const {
  return ReadFile(dir_ / "stderr");
}

// Uses a new connection for each call and throws if connecting, writing or reading fails. Headers
// passed in replace the defaults set here, such as Host.
Response Fetch(uint16_t port, std::string_view target, http::verb method,
               const std::map<std::string, std::string>& headers) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect(loopback(port));
  http::request<http::empty_body> req{method, target, 11};
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::connection, "close");
  for (const auto& [k, v] : headers) req.set(k, v);
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 << 20);
  // A HEAD response may announce a Content-Length but has no body, so the parser must be told not
  // to wait for one.
  if (method == http::verb::head) parser.skip(true);
  http::read(socket, buffer, parser);
  return parser.release();
}

std::string Field(const Response& r, std::string_view name) {
  const auto it = r.find(name);
  return it == r.end() ? std::string("<none>") : std::string(it->value());
}

std::string GetRequest(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: t\r\n\r\n";
}

RawConnection::RawConnection(uint16_t port) : socket_(ioc_) {
  socket_.connect(loopback(port));
}

void RawConnection::Send(std::string_view bytes) {
  asio::write(socket_, asio::buffer(bytes.data(), bytes.size()));
}

// Bytes read past the end of this response stay in buffer_ for the next call, so pipelined
// responses are not lost.
Response RawConnection::Read(bool head) {
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 << 20);
  if (head) parser.skip(true);
  http::read(socket_, buffer_, parser);
  return parser.release();
}

bool RawConnection::ClosedWithin(std::chrono::milliseconds timeout) {
  // Poll with a receive timeout so that a server that keeps the connection fails the test
  // rather than hanging it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Unread data is thrown away here and in the loop; only the end of the connection matters.
  buffer_.clear();
  // Each recv gives up after 20 ms, so the deadline is overrun by about that much at most.
  timeval tv{0, 20'000};
  ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = ::recv(socket_.native_handle(), buf, sizeof buf, 0);
    if (n == 0) return true;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;  // reset
  }
  return false;
}

// Gives what was still unread when the connection ended, possibly an empty string, or nullopt if
// it is still open at the deadline.
std::optional<std::string> RawConnection::RestUntilClosed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Bytes that an earlier Read left over arrived first, so they must lead the result.
  std::string rest = beast::buffers_to_string(buffer_.data());
  buffer_.clear();
  timeval tv{0, 20'000};
  ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = ::recv(socket_.native_handle(), buf, sizeof buf, 0);
    if (n > 0) rest.append(buf, static_cast<std::size_t>(n));
    if (n == 0) return rest;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return rest;  // reset
  }
  return std::nullopt;
}

// Takes the error code overload so that a refused connection gives false instead of throwing,
// which lets callers poll a port.
bool Accepting(uint16_t port) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  boost::system::error_code ec;
  socket.connect(loopback(port), ec);
  return !ec;
}

double MetricValue(const std::string& metrics, const std::string& sample) {
  std::istringstream in(metrics);
  std::string line;
  while (std::getline(in, line)) {
    // The space must follow the sample at once, so that a name which is only the start of a longer
    // one does not match.
    if (line.size() > sample.size() && line.compare(0, sample.size(), sample) == 0 &&
        line[sample.size()] == ' ') {
      return std::stod(line.substr(sample.size() + 1));
    }
  }
  // A sample that is not listed counts as zero, so a before and after difference works even if the
  // counter first appears in between.
  return 0;
}

// Lets tests skip values the library refuses before they ask the server for them; a generator that
// cannot be made also gives false.
bool LibraryAccepts(const std::string& value, int64_t size) {
  auto gen = NewGeneratorWithConfig(DefaultConfig(), 10);
  return gen && gen->Generate(Context::Background(), value, size).has_value();
}

}  // namespace quiltmark::cli::testing
