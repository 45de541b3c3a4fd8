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
  // Requests read whole and not yet answered; one more is answered 503 at once, but for
  // /healthz and /readyz, which are always answered.
  std::size_t maxInFlight = 1024;
  // Connections part-way through a request (its first byte read, its head not yet whole);
  // beyond, the oldest is closed. A head comes in a packet or two, so few honest clients are
  // ever here at once; the default leaves three quarters of maxConnections to clients that
  // send their requests, and bounds what half-sent heads buffer (up to 32 KiB each) to 32 MiB.
  std::size_t maxReading = 1024;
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
