#pragma once
// One client connection of the server: its requests read one after the other (pipelined ones
// included) with Boost.Beast's parser, each answered through its thread's Handler in order,
// under the limits of one connection (header sizes, read, write and idle deadlines) and the
// thread's share of the limits of all (connections part-way through a request, connections
// beyond the connection limit). The server (serve_server.cpp) accepts and hands connections to
// the I/O threads.
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "tool/serve/serve_handler.hpp"
#include "tool/serve/serve_options.hpp"

namespace quiltmark::cli {

inline constexpr std::string_view kTooManyConnections = "too many connections; try again";

// The answer to a connection beyond the limit that asks for nothing else: a 503 with
// Retry-After, made once.
std::string RejectionText();

// What every connection shares with the server.
struct ServerContext {
  const ServerOptions& options;
  ServeShared& shared;
  std::ostream& log;  // the access log
  std::mutex logMu;
  const std::string rejection = RejectionText();
  // Connections accepted beyond --max-connections (which they do not count against), each
  // until its one answer.
  std::atomic<int64_t> probesOpen{0};
};

// The Date field, made once a second.
class HttpDate {
 public:
  std::string_view Now();

 private:
  std::time_t second_ = -1;
  std::string text_;
};

class Connection;

// One I/O thread: its io_context, its handler and counters, and its open connections.
struct Worker {
  Worker(ServeShared& shared, std::size_t index)
      : metrics(shared.metrics.Thread(index)), handler(shared, metrics), ioc(1) {}

  ThreadMetrics& metrics;
  Handler handler;
  // Touched only on this thread, like everything below.
  std::unordered_set<Connection*> connections;
  std::list<Connection*> reading;  // part-way through a request, oldest first
  std::list<Connection*> probes;   // beyond the connection limit and not yet answered, likewise
  std::size_t readingShare = 1;    // of --max-reading, at least 1
  std::size_t probeShare = 1;      // of the server's probes, at least 1
  bool draining = false;
  HttpDate date;
  boost::asio::io_context ioc;  // last: its handlers (and the connections they hold) go first
  std::thread thread;
};

// Serves an accepted socket; call on the worker's thread. `remote` names the client in the
// access log. A `probe` is a connection beyond --max-connections: its first request, if it comes
// soon, is answered when it asks for /healthz or /readyz and refused 503 otherwise, and the
// connection is closed after it; the oldest probe of the thread is refused to make room.
void StartConnection(ServerContext& ctx, Worker& worker, boost::asio::ip::tcp::socket socket,
                     std::string remote, bool probe);

// A stop signal, on the worker's thread: connections between requests close now, the others
// after their answer, and no new request is read.
void DrainConnections(Worker& worker);

}  // namespace quiltmark::cli
