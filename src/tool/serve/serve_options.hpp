#pragma once
// The settings of the HTTP server and the limits of one connection, shared by the server
// (serve_server.hpp) and its connections (serve_connection.hpp).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quiltmark::cli {

struct ServerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 8080;  // 0: any free port (the one taken is announced)
  std::size_t threads = 1;
  std::size_t maxConnections = 4096;
  // Requests begun (their first byte read) and not yet answered; one more is answered 503
  // at once.
  std::size_t maxInFlight = 1024;
  // The time a client has to send a whole request once it has begun, and to take an answer.
  std::chrono::milliseconds readTimeout{10'000};
  // The time a kept-alive connection may wait for its next request.
  std::chrono::milliseconds idleTimeout{75'000};
  // After a stop signal: the time requests in flight get to finish.
  std::chrono::milliseconds drainTimeout{5'000};
  // One line per answered request on `log`.
  bool accessLog = false;
};

// The request line and the header fields may each take this many bytes (414 and 431 beyond).
inline constexpr std::size_t kHeaderLimit = 8192;

}  // namespace quiltmark::cli
