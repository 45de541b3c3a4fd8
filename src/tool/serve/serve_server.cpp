#include "tool/serve/serve_server.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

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

// The answer to a connection beyond the limit, made once.
std::string rejectionText() {
  http::response<http::string_body> res{http::status::service_unavailable, 11};
  res.set(http::field::content_type, "application/json");
  res.set(http::field::retry_after, "1");
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(false);
  res.body() = ErrorBody("too many connections; try again");
  res.prepare_payload();
  std::ostringstream out;
  out << res;
  return out.str();
}

class Server {
 public:
  Server(const ServerOptions& options, ServeShared& shared, std::ostream& log, std::ostream& err)
      : ctx_{options, shared, log, {}}, err_(err), rejection_(rejectionText()) {
    for (std::size_t i = 0; i < std::max<std::size_t>(options.threads, 1); ++i) {
      workers_.push_back(std::make_unique<Worker>(shared, i));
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
    auto& open = ctx_.shared.metrics.connectionsOpen;
    while (open.load() > 0 && Clock::now() < deadline && !forced_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int64_t cut = open.load();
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

  void admit(Worker& target, tcp::socket socket) {
    auto& open = ctx_.shared.metrics.connectionsOpen;
    if (static_cast<std::size_t>(open.load()) >= ctx_.options.maxConnections) {
      workers_.front()->metrics.CountRejectedConnection();
      error_code ec;
      socket.non_blocking(true, ec);
      asio::write(socket, asio::buffer(rejection_), ec);
      socket.shutdown(tcp::socket::shutdown_send, ec);
      socket.close(ec);
      return;
    }
    open.fetch_add(1);
    std::string remote;
    if (ctx_.options.accessLog) {
      error_code ec;
      const auto peer = socket.remote_endpoint(ec);
      remote = ec ? "-" : peer.address().to_string();
    }
    asio::post(target.ioc, [this, &target, s = std::move(socket), r = std::move(remote)]() mutable {
      StartConnection(ctx_, target, std::move(s), std::move(r));
    });
  }

  ServerContext ctx_;
  std::ostream& err_;
  const std::string rejection_;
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

Status RunServer(const ServerOptions& options, ServeShared& shared, std::ostream& log,
                 std::ostream& err) {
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
