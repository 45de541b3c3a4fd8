#include "tool/serve/serve_server.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include "tool/files/process_limits.hpp"
#include "tool/serve/serve_connection.hpp"

namespace quiltmark::cli {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// Waiting after a failed accept (no descriptors left, say) before the next one.
constexpr std::chrono::milliseconds kAcceptRetry{50};
// Connections beyond --max-connections read at once, to answer health checks there too: few,
// since each holds a descriptor for up to a second, and enough for the checkers of a service.
constexpr std::size_t kProbes = 16;

// Thread `index`'s part of a limit of `total` split over `threads`: the parts add up to the
// total, and none is below 1.
std::size_t shareOf(std::size_t total, std::size_t threads, std::size_t index) {
  return std::max<std::size_t>(1, total / threads + (index < total % threads ? 1 : 0));
}

class Server {
 public:
  Server(const ServerOptions& options, ServeShared& shared, std::ostream& log, std::ostream& err)
      : ctx_{options, shared, log, {}}, err_(err) {
    const std::size_t threads = std::max<std::size_t>(options.threads, 1);
    for (std::size_t i = 0; i < threads; ++i) {
      auto& w = *workers_.emplace_back(std::make_unique<Worker>(shared, i));
      // Connections are dealt to the threads in turn, so a flood of them lands evenly and a
      // share per thread, kept without locks, holds the limit for the server.
      w.readingShare = shareOf(options.maxReading, threads, i);
      w.probeShare = shareOf(kProbes, threads, i);
    }
    acceptor_.emplace(workers_.front()->ioc);
    acceptRetry_.emplace(workers_.front()->ioc);
    signals_.emplace(workers_.front()->ioc, SIGINT, SIGTERM);
    hangups_.emplace(workers_.front()->ioc, SIGHUP);
  }

  Result<tcp::endpoint> Listen() {
    error_code ec;
    tcp::endpoint endpoint;
    const auto address = asio::ip::make_address(ctx_.options.host, ec);
    if (!ec) {
      endpoint = tcp::endpoint(address, ctx_.options.port);
    } else {
      tcp::resolver resolver(workers_.front()->ioc);
      auto found = resolver.resolve(ctx_.options.host, std::to_string(ctx_.options.port),
                                    tcp::resolver::passive | tcp::resolver::numeric_service, ec);
      if (ec || found.empty()) return Fail(Error(ec ? ec.message() : "no address found"));
      endpoint = found.begin()->endpoint();
    }
    acceptor_->open(endpoint.protocol(), ec);
    if (!ec) acceptor_->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_->bind(endpoint, ec);
    if (!ec) acceptor_->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return Fail(Error(ec.message()));
    return acceptor_->local_endpoint();
  }

  // Serves until a stop signal, then drains; gives the number of connections cut at the
  // drain deadline.
  int64_t Run() {
    waitForSignal();
    waitForHangup();
    accept();
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    for (auto& w : workers_) {
      guards.push_back(asio::make_work_guard(w->ioc));
      w->thread = std::thread([&ioc = w->ioc] { ioc.run(); });
    }
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopRequested_; });
    }
    const auto deadline = Clock::now() + ctx_.options.drainTimeout;
    auto open = [this] {
      return ctx_.shared.metrics.connectionsOpen.load() + ctx_.probesOpen.load();
    };
    while (open() > 0 && Clock::now() < deadline && !forced_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int64_t cut = open();
    for (auto& w : workers_) w->ioc.stop();
    for (auto& w : workers_) w->thread.join();
    return cut;
  }

 private:
  void waitForSignal() {
    signals_->async_wait([this](error_code ec, int) {
      if (ec) return;
      if (ctx_.shared.draining.exchange(true)) {
        forced_.store(true);  // a second signal: stop now
        return;
      }
      beginDrain();
      waitForSignal();
    });
  }

  // SIGHUP reads the signing keys again; the server goes on serving.
  void waitForHangup() {
    hangups_->async_wait([this](error_code ec, int) {
      if (ec) return;
      err_ << ctx_.shared.signing.Reload() << std::endl;
      waitForHangup();
    });
  }

  // Runs on the first worker's thread, where the acceptor lives.
  void beginDrain() {
    error_code ec;
    acceptor_->close(ec);
    acceptRetry_->cancel();
    error_code ignored;
    hangups_->cancel(ignored);
    for (auto& w : workers_) {
      asio::post(w->ioc, [&w = *w] { DrainConnections(w); });
    }
    std::lock_guard lock(mu_);
    stopRequested_ = true;
    cv_.notify_all();
  }

  void accept() {
    Worker& target = *workers_[next_++ % workers_.size()];
    acceptor_->async_accept(target.ioc, [this, &target](error_code ec, tcp::socket socket) {
      if (!acceptor_->is_open()) return;
      if (ec) {
        noteAcceptFailure(ec);
        acceptRetry_->expires_after(kAcceptRetry);
        acceptRetry_->async_wait([this](error_code waited) {
          if (!waited) accept();
        });
        return;
      }
      admit(target, std::move(socket));
      accept();
    });
  }

  // Said once, and again only a minute after the last such line: short of descriptors, each
  // connection that closes lets one accept through before the next fails, and a line for each
  // would flood the log. The connections already open are served all the while.
  void noteAcceptFailure(error_code ec) {
    const auto now = Clock::now();
    if (lastAcceptWarning_ && now - *lastAcceptWarning_ < std::chrono::minutes(1)) return;
    lastAcceptWarning_ = now;
    err_ << "Warning: cannot accept connections: " << ec.message();
    if (ec.category() == boost::system::system_category() &&
        (ec.value() == EMFILE || ec.value() == ENFILE)) {
      err_ << " (descriptor limit " << openFileLimit() << ")";
    }
    err_ << "; the open connections are still served, and new ones wait until some close"
         << std::endl;
  }

  void admit(Worker& target, tcp::socket socket) {
    auto& open = ctx_.shared.metrics.connectionsOpen;
    // Beyond the limit a connection is still read briefly, so that health checks are answered
    // whatever the load; anything else it asks is refused 503 (StartConnection).
    const bool probe = static_cast<std::size_t>(open.load()) >= ctx_.options.maxConnections;
    (probe ? ctx_.probesOpen : open).fetch_add(1);
    std::string remote;
    if (ctx_.options.accessLog) {
      error_code ec;
      const auto peer = socket.remote_endpoint(ec);
      remote = ec ? "-" : peer.address().to_string();
    }
    asio::post(target.ioc,
               [this, &target, probe, s = std::move(socket), r = std::move(remote)]() mutable {
                 StartConnection(ctx_, target, std::move(s), std::move(r), probe);
               });
  }

  ServerContext ctx_;
  std::ostream& err_;
  std::optional<Clock::time_point> lastAcceptWarning_;  // touched on the acceptor's thread
  std::vector<std::unique_ptr<Worker>> workers_;
  std::optional<tcp::acceptor> acceptor_;
  std::optional<asio::steady_timer> acceptRetry_;
  std::optional<asio::signal_set> signals_;
  std::optional<asio::signal_set> hangups_;
  std::size_t next_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopRequested_ = false;
  std::atomic<bool> forced_{false};
};

std::string urlOf(const tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return "http://" + host + ":" + std::to_string(endpoint.port()) + "/";
}

}  // namespace

std::size_t DescriptorsNeeded(const ServerOptions& options) {
  return options.maxConnections + kProbes + 3 * std::max<std::size_t>(options.threads, 1) + 32;
}

Status RunServer(const ServerOptions& options, ServeShared& shared, std::ostream& log,
                 std::ostream& err) {
  const uint64_t limit = raiseOpenFileLimit();
  if (const std::size_t needed = DescriptorsNeeded(options); limit < needed) {
    err << "Warning: the descriptor limit (" << limit << ") is below what --max-connections "
        << options.maxConnections << " needs (" << needed
        << "); raise it with ulimit -n or lower --max-connections" << std::endl;
  }
  auto server = std::make_unique<Server>(options, shared, log, err);
  auto endpoint = server->Listen();
  if (!endpoint) {
    return Fail(Wrap("failed to listen on " + options.host + ":" + std::to_string(options.port),
                     endpoint.error()));
  }
  err << "Listening on " << urlOf(*endpoint) << std::endl;
  const int64_t cut = server->Run();
  if (cut > 0) {
    err << "Stopped with " << cut << " connections still open" << std::endl;
  } else {
    err << "Stopped" << std::endl;
  }
  return {};
}

}  // namespace quiltmark::cli
