#pragma once
// One client connection of the server: its requests read one after the other (pipelined ones
// included) with Boost.Beast's parser, each answered through its thread's Handler in order,
// under the limits of one connection (header sizes, read, write and idle deadlines). The
// server (serve_server.cpp) accepts and hands connections to the I/O threads.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <ctime>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "tool/serve/serve_handler.hpp"
#include "tool/serve/serve_options.hpp"

namespace quiltmark::cli {

// What every connection shares with the server.
struct ServerContext {
  const ServerOptions& options;
  ServeShared& shared;
  std::ostream& log;  // the access log
  std::mutex logMu;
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
  std::unordered_set<Connection*> connections;  // touched only on this thread
  bool draining = false;                        // likewise
  HttpDate date;
  boost::asio::io_context ioc;  // last: its handlers (and the connections they hold) go first
  std::thread thread;
};

// Serves an accepted socket; call on the worker's thread. `remote` names the client in the
// access log.
void StartConnection(ServerContext& ctx, Worker& worker, boost::asio::ip::tcp::socket socket,
                     std::string remote);

// A stop signal, on the worker's thread: connections between requests close now, the others
// after their answer, and no new request is read.
void DrainConnections(Worker& worker);

}  // namespace quiltmark::cli
