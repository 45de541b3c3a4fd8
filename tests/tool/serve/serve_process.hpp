#pragma once
// The built quiltmark running `serve` in a child process on a free loopback port, and a
// small HTTP client (Boost.Beast) to talk to it.
#include <sys/types.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quiltmark/config.hpp"
#include "support/library_output.hpp"
#include "support/process_runner.hpp"

namespace quiltmark::cli::testing {

// One server process. Its standard output and error go to files in its own temporary
// directory, which is also its HOME.
class ServerProcess {
 public:
  // Starts `quiltmark serve --listen 127.0.0.1:0 <args>` and waits until it listens; fails
  // the test (and leaves port() 0) if it does not within a few seconds. A `wrapper` (a
  // program given by its path, and its arguments) starts the server instead, as a tracer
  // does; pid() and the signals are then the wrapper's.
  explicit ServerProcess(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                         std::vector<std::string> wrapper = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Sends a signal (SIGTERM by default).
  void Signal(int sig = 15) const;
  // Waits for the process to end and gives its exit status (128 + signal when killed), or
  // -1 if it is still running after `timeout`.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // SIGTERM and Wait.
  int Stop();
  std::string Stdout() const;
  std::string Stderr() const;
  const std::string& Home() const { return home_; }

 private:
  void start(std::vector<std::string> args, std::map<std::string, std::string> env,
             std::vector<std::string> wrapper);

  TempDir dir_;
  std::string home_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::optional<int> status_;
};

using Response = boost::beast::http::response<boost::beast::http::string_body>;

// One request on a connection of its own ("Connection: close").
Response Fetch(uint16_t port, std::string_view target,
               boost::beast::http::verb method = boost::beast::http::verb::get,
               const std::map<std::string, std::string>& headers = {});

// A header field of an answer, or "<none>".
std::string Field(const Response& r, std::string_view name);

// The bytes of a plain GET request for the target.
std::string GetRequest(std::string_view target);

// A connection for writing bytes as they are and reading answers one at a time.
class RawConnection {
 public:
  explicit RawConnection(uint16_t port);
  void Send(std::string_view bytes);
  // The next answer; `head` when it answers a HEAD request (no body follows).
  Response Read(bool head = false);
  // Whether the server has closed the connection (reads to its end, discarding bytes)
  // within `timeout`.
  bool ClosedWithin(std::chrono::milliseconds timeout);
  // The bytes the server sends after the answers read so far until it closes the connection,
  // or none if it keeps it open beyond `timeout`.
  std::optional<std::string> RestUntilClosed(std::chrono::milliseconds timeout);
  boost::asio::ip::tcp::socket& Socket() { return socket_; }

 private:
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

// Whether anything accepts connections on the port now.
bool Accepting(uint16_t port);

// The value of a counter or gauge line of /metrics ("name{labels}" exactly), 0 if absent.
double MetricValue(const std::string& metrics, const std::string& sample);

// Whether the library makes an icon of the value at all (some exceed the complexity limit).
bool LibraryAccepts(const std::string& value, int64_t size);

}  // namespace quiltmark::cli::testing
