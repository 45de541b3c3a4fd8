/*
 * Serves HTTP on a fixed set of I/O threads until a stop signal, then lets open connections finish
 * within a time limit. The acceptor and signal handling live on the first worker's thread;
 * accepted sockets go to the workers in turn, and a session stays on its worker's thread, so its
 * state needs no lock. A session loops from waiting through reading and answering back to waiting,
 * or lingers and closes. Threads meet in the shared metrics, the log behind its mutex, and the
 * drain flags. Listen must succeed before Run, and Run starts the signal wait and first accept
 * before the threads.
 */
#include "cli/serve_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>
#include <unordered_set>
#include <vector>

namespace quiltmark::cli {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// What one connection buffers: a whole request line and header, and some pipelined bytes.
constexpr std::size_t kBufferLimit = 4 * kHeaderLimit;
// Both users of this size prepare it on an empty buffer; prepare throws if the total would pass
// kBufferLimit.
constexpr std::size_t kReadChunk = 4096;
// After an answer that ends the connection, what the client still sends is read and dropped
// for this long (at most kLingerBytes), so that its unread bytes do not reset the connection
// before it has read the answer.
constexpr std::chrono::milliseconds kLinger{2000};
constexpr std::size_t kLingerBytes = 1 << 20;
// Waiting after a failed accept (no descriptors left, say) before the next one.
constexpr std::chrono::milliseconds kAcceptRetry{50};

// The Date field, made once a second.
class HttpDate {
 public:
  // The view points into text_ and holds until a call in a later second rewrites it, so callers
  // copy it at once, as setting a header field does. The text is reused while the second is
  // unchanged.
  std::string_view Now() {
    const std::time_t now = std::time(nullptr);
    if (now != second_) {
      second_ = now;
      std::tm tm{};
      ::gmtime_r(&now, &tm);
      char buf[64];
      const std::size_t n = std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
      text_.assign(buf, n);
    }
    return text_;
  }

 private:
  std::time_t second_ = -1;
  std::string text_;
};

// A target in a log line: control bytes, quotes and backslashes escaped.
std::string logText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  // The unsigned type matters: a byte such as 0xc3 would be negative as a signed char, pass the
  // control test and index kHex out of range. A quote (0x22) becomes \x22, while bytes from 0x80
  // up pass through unchanged.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string clfTime() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%d/%b/%Y:%H:%M:%S +0000", &tm);
  return std::string(buf, n);
}

class Session;
class Server;

// One I/O thread: its io_context, its handler and counters, and its open connections.
struct Worker {
  Worker(ServeShared& shared, std::size_t index)
      : metrics(shared.metrics.Thread(index)), handler(shared, metrics), ioc(1) {}

  ThreadMetrics& metrics;
  Handler handler;
  // These pointers own nothing. A session adds itself in Start and removes itself in its
  // destructor, so the set must still exist when the last session is destroyed.
  std::unordered_set<Session*> sessions;  // touched only on this thread
  bool draining = false;                  // likewise
  HttpDate date;
  asio::io_context ioc;  // last: its handlers (and the sessions they hold) go first
  std::thread thread;
};

// What the sessions share with the server.
struct ServerContext {
  const ServerOptions& options;
  ServeShared& shared;
  std::ostream& log;
  std::mutex logMu;
};

// One client connection. Its pending handlers each hold a shared_ptr to it, so it lives as long as
// some operation is outstanding and is destroyed when the last handler returns without starting
// another.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(ServerContext& ctx, Worker& worker, tcp::socket socket, std::string remote)
      : ctx_(ctx),
        worker_(worker),
        socket_(std::move(socket)),
        timer_(worker.ioc),
        buffer_(kBufferLimit),
        remote_(std::move(remote)) {}

  ~Session() {
    endInFlight();
    worker_.sessions.erase(this);
    // Balances the increment made in Server::admit. It happens on destruction, not in close, so
    // Run counts a connection as open until its last handler has gone.
    ctx_.shared.metrics.connectionsOpen.fetch_sub(1, std::memory_order_relaxed);
  }

  void Start() {
    worker_.sessions.insert(this);
    error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    waitForRequest();
  }

  // A stop signal: a connection between requests closes now, any other after its answer.
  void Drain() {
    // Cancelling makes the pending read finish with an error, and onFirstBytes then closes.
    // Sessions in other states are left alone; they notice worker_.draining when they send their
    // answer or next wait for a request.
    if (state_ == State::Idle) {
      error_code ec;
      socket_.cancel(ec);
    }
  }

 private:
  // The usual path is Idle, Reading, Writing and back to Idle, or straight back to Reading when
  // pipelined bytes are waiting. A last answer leads through Lingering to Closed, which is final.
  enum class State { Idle, Reading, Writing, Lingering, Closed };

  // The connection's one timer follows the latest deadline lazily: it is re-armed only when
  // a deadline comes earlier than the one it waits for, and otherwise, on waking, waits on.
  void setDeadline(std::chrono::milliseconds d) {
    deadline_ = Clock::now() + d;
    // Say the timer waits for second 10 and the deadline moves to second 15: nothing is re-armed,
    // and onTimer wakes at 10, sees 15 and arms again. If the deadline moves to second 5, the
    // timer must be re-armed now or it would wake too late.
    if (timerArmed_ && armedFor_ <= deadline_) return;
    arm(deadline_);
  }

  void arm(Clock::time_point at) {
    timerArmed_ = true;
    armedFor_ = at;
    timer_.expires_at(at);
    // Setting a new expiry cancels the earlier wait, but its handler still runs, perhaps even
    // without an error if it was already queued. The generation number lets onTimer tell such a
    // stale call from the current one.
    timer_.async_wait(
        [self = shared_from_this(), gen = ++timerGen_](error_code ec) { self->onTimer(gen, ec); });
  }

  void onTimer(unsigned gen, error_code ec) {
    if (gen != timerGen_ || state_ == State::Closed) return;  // re-armed, or closed
    timerArmed_ = false;
    if (ec) return;
    if (Clock::now() < deadline_) return arm(deadline_);
    // The timer does not close the connection itself. It sets the flag and cancels the socket, and
    // the handler of the aborted read or write decides what follows: a 408 answer or a close.
    timedOut_ = true;
    error_code ignored;
    socket_.cancel(ignored);
  }

  void waitForRequest() {
    // Bytes left over from the previous read belong to a pipelined request, which is served even
    // while draining. Reading from the socket first could wait for bytes that the client has
    // already sent.
    if (buffer_.size() > 0) return readRequest();
    // This also catches a connection that was handed to the worker before the stop signal but
    // starts after it.
    if (worker_.draining) return close();
    state_ = State::Idle;
    setDeadline(ctx_.options.idleTimeout);
    socket_.async_read_some(
        buffer_.prepare(kReadChunk),
        [self = shared_from_this()](error_code ec, std::size_t n) { self->onFirstBytes(ec, n); });
  }

  void onFirstBytes(error_code ec, std::size_t n) {
    if (ec) return close();  // closed by the client, idle too long, or a stop signal
    buffer_.commit(n);
    readRequest();
  }

  void readRequest() {
    state_ = State::Reading;
    head_ = false;
    target_.clear();
    methodText_.clear();
    // A request counts as in flight from its first bytes, not while the connection is idle. Each
    // path out of reading ends in send or close, and both take it off again.
    beginInFlight();
    // A parser handles one message only, so each request gets a new one. It stays until onWritten,
    // because views such as the target point into it.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kHeaderLimit));
    setDeadline(ctx_.options.readTimeout);
    http::async_read(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->onRequest(ec); });
  }

  void onRequest(error_code ec) {
    // Taken once the read has ended, so the measured time covers handling the request and not a
    // slow client's sending.
    started_ = Clock::now();
    if (ec) return onReadError(ec);
    const auto& req = parser_->get();
    const Method method = req.method() == http::verb::get    ? Method::Get
                          : req.method() == http::verb::head ? Method::Head
                                                             : Method::Other;
    head_ = method == Method::Head;
    version_ = req.version();
    const std::string_view target(req.target().data(), req.target().size());
    if (ctx_.options.accessLog) {
      target_ = target;
      methodText_ = std::string(req.method_string());
    }
    const bool keepAlive = req.keep_alive();

    const auto inFlight = ctx_.shared.metrics.requestsInFlight.load(std::memory_order_relaxed);
    // The count already includes this request, hence the strict comparison: with a limit of 10,
    // the tenth is handled and the eleventh gets a 503. The connection may stay open for the
    // retry.
    if (static_cast<std::size_t>(inFlight) > ctx_.options.maxInFlight) {
      Reply r = ErrorReply(503, RouteOf(target), "too many requests in flight; try again");
      r.retryAfter = true;
      return send(std::move(r), keepAlive);
    }
    std::string joined;
    std::string_view ifNoneMatch;
    // The field may appear several times, and the values are then joined as one list: "a" and "b"
    // become "a", "b". A single value is passed as a view without copying. The view is set again
    // after each append, since growing the string may move its bytes.
    for (auto range = req.equal_range(http::field::if_none_match); range.first != range.second;
         ++range.first) {
      const auto v = range.first->value();
      if (ifNoneMatch.empty() && joined.empty()) {
        ifNoneMatch = std::string_view(v.data(), v.size());
      } else {
        if (joined.empty()) joined = ifNoneMatch;
        joined += ", ";
        joined.append(v.data(), v.size());
        ifNoneMatch = joined;
      }
    }
    send(worker_.handler.Handle(method, target, ifNoneMatch), keepAlive);
  }

  void onReadError(error_code ec) {
    const bool began = parser_ && parser_->got_some();
    if (parser_) {
      // The version may not have been parsed yet; anything but 10 is treated as 11.
      version_ = parser_->get().version() == 10 ? 10 : 11;
      target_ = std::string(parser_->get().target());
      methodText_ = std::string(parser_->get().method_string());
    }
    if (timedOut_) {
      // Cleared before the 408 is sent, because onWritten would otherwise take the old timeout for
      // one of its own and close without lingering.
      timedOut_ = false;
      if (!began) return close();
      return send(ErrorReply(408, Route::Other, "request timeout"), false);
    }
    if (ec == http::error::header_limit) {
      // The request line is the first part of the header: without a target it did not fit.
      const bool lineDone = !parser_->get().target().empty();
      return send(lineDone ? ErrorReply(431, Route::Other, "request header fields too large")
                           : ErrorReply(414, Route::Other, "request target too long"),
                  false);
    }
    if (ec == http::error::buffer_overflow) {
      return send(ErrorReply(431, Route::Other, "request header fields too large"), false);
    }
    if (ec == http::error::unexpected_body || ec == http::error::body_limit) {
      return send(ErrorReply(413, Route::Other, "request bodies are not accepted"), false);
    }
    // bad_target serves here only to name the category of HTTP parsing errors. The two excluded
    // codes mean that the client closed the connection, between messages or within one, so no
    // answer is due; socket errors have another category and also fall through to close.
    if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message) {
      return send(ErrorReply(400, Route::Other, "malformed request"), false);
    }
    close();  // the client went away
  }

  void send(Reply reply, bool keepAlive) {
    // While draining, the connection ends with this answer unless pipelined bytes are still
    // buffered; those requests are answered first, and the last of them ends it.
    keepAlive = keepAlive && !reply.close && !(worker_.draining && buffer_.size() == 0);
    keepAlive_ = keepAlive;
    // The reply moves into the member before the response is built, since the body span below
    // points into it and must stay valid until the asynchronous write completes.
    reply_ = std::move(reply);
    const Reply& r = reply_;

    res_.emplace();
    Response& res = *res_;
    res.version(version_ == 10 ? 10 : 11);
    res.result(r.status);
    res.set(http::field::date, worker_.date.Now());
    if (!r.contentType.empty()) res.set(http::field::content_type, r.contentType);
    if (r.icon && !r.icon->etag.empty()) res.set(http::field::etag, r.icon->etag);
    if (!r.cacheControl.empty()) res.set(http::field::cache_control, r.cacheControl);
    if (!r.contentSecurityPolicy.empty()) {
      res.set("Content-Security-Policy", r.contentSecurityPolicy);
    }
    res.set("X-Content-Type-Options", "nosniff");
    if (r.cors) res.set(http::field::access_control_allow_origin, "*");
    if (r.allow) res.set(http::field::allow, "GET, HEAD");
    if (r.retryAfter) res.set(http::field::retry_after, "1");
    const std::string_view body = r.status == 304 ? std::string_view() : r.Body();
    // A 304 carries neither a body nor a length. A HEAD answer states the length that GET would
    // have, say 512, but sends no body and is logged with 0 bytes.
    if (r.status != 304) res.content_length(body.size());
    if (!head_) res.body() = http::span_body<const char>::value_type(body.data(), body.size());
    res.keep_alive(keepAlive);
    bodyBytes_ = head_ ? 0 : body.size();

    // The request is answered once its answer is handed over: it is counted, and leaves the
    // requests in flight, before a client can see the answer.
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    worker_.metrics.CountRequest(r.route, r.status, seconds);
    if (ctx_.options.accessLog) writeLogLine(seconds);
    endInFlight();

    state_ = State::Writing;
    setDeadline(ctx_.options.readTimeout);
    http::async_write(socket_, res, [self = shared_from_this()](error_code ec, std::size_t n) {
      self->onWritten(ec, n);
    });
  }

  void onWritten(error_code ec, std::size_t n) {
    worker_.metrics.CountBytesOut(n);
    // The reply, response and parser are released before the next wait, so an idle connection does
    // not hold on to an icon or a parsed header.
    reply_ = Reply();
    res_.reset();
    parser_.reset();
    if (ec || timedOut_) return close();
    if (!keepAlive_) return linger();
    waitForRequest();
  }

  void writeLogLine(double seconds) {
    // Reads reply_, bodyBytes_ and version_, so send must have set them first. The line is put
    // together before the lock is taken and written in one piece, so that lines from different
    // threads do not mix and the lock is held briefly.
    std::string line = remote_.empty() ? "-" : remote_;
    line += " - - [" + clfTime() + "] \"" + (methodText_.empty() ? "-" : logText(methodText_)) +
            " " + (target_.empty() ? "-" : logText(target_)) +
            (version_ == 10 ? " HTTP/1.0\" " : " HTTP/1.1\" ") + std::to_string(reply_.status) +
            " " + std::to_string(bodyBytes_) + " ";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f\n", seconds);
    line += buf;
    std::lock_guard lock(ctx_.logMu);
    ctx_.log << line << std::flush;
  }

  // Ends a connection whose last answer said so: no more sending, and what the client still
  // sends is read and dropped until it closes (or for a short while).
  void linger() {
    state_ = State::Lingering;
    error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return close();
    // Set once for the whole linger and not renewed for each read, so a client that keeps sending
    // small pieces cannot hold the connection open longer.
    setDeadline(kLinger);
    lingerRead();
  }

  void lingerRead() {
    buffer_.clear();
    socket_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](error_code ec, std::size_t n) {
                              // The total runs across reads and includes the bytes just read; once
                              // it passes 1,048,576 the connection closes. On a timeout the
                              // cancelled read arrives here with an error.
                              self->lingered_ += n;
                              if (ec || self->timedOut_ || self->lingered_ > kLingerBytes) {
                                return self->close();
                              }
                              self->lingerRead();
                            });
  }

  void close() {
    // May be reached more than once, so later calls do nothing. Closing aborts whatever is still
    // pending, and a timer handler that runs afterwards stops at the Closed check.
    if (state_ == State::Closed) return;
    state_ = State::Closed;
    endInFlight();
    timer_.cancel();
    error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
  }

  void beginInFlight() {
    // The flag makes begin and end idempotent for each session, so send, close and the destructor
    // can all end the request while the shared count changes once.
    if (inFlight_) return;
    inFlight_ = true;
    ctx_.shared.metrics.requestsInFlight.fetch_add(1, std::memory_order_relaxed);
  }
  void endInFlight() {
    if (!inFlight_) return;
    inFlight_ = false;
    ctx_.shared.metrics.requestsInFlight.fetch_sub(1, std::memory_order_relaxed);
  }

  using Response = http::response<http::span_body<const char>>;

  ServerContext& ctx_;
  Worker& worker_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  std::optional<Response> res_;
  Reply reply_;  // holds the body that res_ points into until it is written
  State state_ = State::Idle;
  Clock::time_point deadline_{};
  Clock::time_point armedFor_{};
  bool timerArmed_ = false;
  unsigned timerGen_ = 0;
  bool timedOut_ = false;
  bool inFlight_ = false;
  bool keepAlive_ = true;
  bool head_ = false;
  unsigned version_ = 11;
  Clock::time_point started_{};
  std::size_t bodyBytes_ = 0;
  std::size_t lingered_ = 0;
  std::string target_;  // for the access log
  std::string methodText_;
  std::string remote_;  // for the access log
};

// The answer to a connection beyond the limit, made once.
std::string rejectionText() {
  http::response<http::string_body> res{http::status::service_unavailable, 11};
  res.set(http::field::content_type, "application/json");
  res.set(http::field::retry_after, "1");
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(false);
  res.body() = ErrorBody("too many connections; try again");
  // Must follow the body, as it derives Content-Length from it.
  res.prepare_payload();
  std::ostringstream out;
  out << res;
  return out.str();
}

class Server {
 public:
  Server(const ServerOptions& options, ServeShared& shared, std::ostream& log)
      : ctx_{options, shared, log, {}}, rejection_(rejectionText()) {
    // At least one worker is made even for a thread count of 0, because the acceptor, retry timer
    // and signal set need the first worker's io_context.
    for (std::size_t i = 0; i < std::max<std::size_t>(options.threads, 1); ++i) {
      workers_.push_back(std::make_unique<Worker>(shared, i));
    }
    acceptor_.emplace(workers_.front()->ioc);
    acceptRetry_.emplace(workers_.front()->ioc);
    signals_.emplace(workers_.front()->ioc, SIGINT, SIGTERM);
  }

  Result<tcp::endpoint> Listen() {
    error_code ec;
    tcp::endpoint endpoint;
    // A literal address is used directly. Anything else is resolved as a name, blocking, which is
    // acceptable because no worker runs yet; only the first address found is bound.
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
    // The bound endpoint is returned, not the requested one, so with port 0 the caller learns
    // which port the system picked.
    return acceptor_->local_endpoint();
  }

  // Serves until a stop signal, then drains; gives the number of connections cut at the
  // drain deadline.
  int64_t Run() {
    waitForSignal();
    accept();
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    for (auto& w : workers_) {
      // Without a guard, run would return at once on a worker that has no connection yet, and
      // sockets later handed to it would not be served.
      guards.push_back(asio::make_work_guard(w->ioc));
      w->thread = std::thread([&ioc = w->ioc] { ioc.run(); });
    }
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopRequested_; });
    }
    const auto deadline = Clock::now() + ctx_.options.drainTimeout;
    auto& open = ctx_.shared.metrics.connectionsOpen;
    // Ends when the last connection is gone, the drain time is up or a second signal arrives,
    // whichever is first. It polls, since sessions only lower a counter and wake nobody.
    while (open.load() > 0 && Clock::now() < deadline && !forced_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int64_t cut = open.load();
    // The count is read before stopping, as stopped loops finish no more sessions. All loops are
    // told to stop before the first join, so none keeps working while another is awaited.
    for (auto& w : workers_) w->ioc.stop();
    for (auto& w : workers_) w->thread.join();
    return cut;
  }

 private:
  void waitForSignal() {
    signals_->async_wait([this](error_code ec, int) {
      if (ec) return;
      // exchange returns the earlier value: false on the first signal, which starts the drain and
      // waits again, and true on the next, which ends the wait in Run.
      if (ctx_.shared.draining.exchange(true)) {
        forced_.store(true);  // a second signal: stop now
        return;
      }
      beginDrain();
      waitForSignal();
    });
  }

  // Runs on the first worker's thread, where the acceptor lives.
  void beginDrain() {
    error_code ec;
    // Closing aborts the pending accept, whose handler sees the closed acceptor and does not start
    // another. Cancelling the retry timer stops the other path back to accept.
    acceptor_->close(ec);
    acceptRetry_->cancel();
    for (auto& w : workers_) {
      // The draining flag and session set belong to the worker's own thread, so the change is
      // posted there instead of being made from this one.
      asio::post(w->ioc, [&w = *w] {
        w.draining = true;
        const std::vector<Session*> open(w.sessions.begin(), w.sessions.end());
        for (Session* s : open) s->Drain();
      });
    }
    std::lock_guard lock(mu_);
    stopRequested_ = true;
    cv_.notify_all();
  }

  void accept() {
    // Workers take turns: with three, the order is 0, 1, 2, 0. One accept is pending at a time,
    // and next_ is used before the threads start and then only on the first worker's thread, so it
    // needs no lock.
    Worker& target = *workers_[next_++ % workers_.size()];
    // The new socket is bound to the target's io_context, while this handler still runs on the
    // acceptor's.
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
    // With a limit of 100, a connection that finds 100 open is turned away.
    if (static_cast<std::size_t>(open.load()) >= ctx_.options.maxConnections) {
      workers_.front()->metrics.CountRejectedConnection();
      error_code ec;
      // A non-blocking write sends what fits in the socket buffer and returns, so a client that
      // does not read cannot hold up the accepting thread. Errors are ignored, as the connection
      // ends either way.
      socket.non_blocking(true, ec);
      asio::write(socket, asio::buffer(rejection_), ec);
      socket.shutdown(tcp::socket::shutdown_send, ec);
      socket.close(ec);
      return;
    }
    // Counted here and not when the session starts, so that the next admit already sees it even if
    // the target thread has not run the posted handler.
    open.fetch_add(1);
    std::string remote;
    if (ctx_.options.accessLog) {
      error_code ec;
      const auto peer = socket.remote_endpoint(ec);
      remote = ec ? "-" : peer.address().to_string();
    }
    // The session is created on its worker's thread because Start changes that worker's set
    // without a lock. The handler is mutable so that it can move the socket out.
    asio::post(target.ioc, [this, &target, s = std::move(socket), r = std::move(remote)]() mutable {
      std::make_shared<Session>(ctx_, target, std::move(s), std::move(r))->Start();
    });
  }

  ServerContext ctx_;
  const std::string rejection_;
  // Declared before the acceptor, timer and signal set, which are therefore destroyed first, while
  // the io_context they use still exists. ctx_ comes earlier still, since sessions refer to it
  // until they are gone.
  std::vector<std::unique_ptr<Worker>> workers_;
  std::optional<tcp::acceptor> acceptor_;
  std::optional<asio::steady_timer> acceptRetry_;
  std::optional<asio::signal_set> signals_;
  std::size_t next_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopRequested_ = false;
  // Atomic because the first worker's thread sets it while Run polls it without holding mu_.
  std::atomic<bool> forced_{false};
};

std::string urlOf(const tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return "http://" + host + ":" + std::to_string(endpoint.port()) + "/";
}

}  // namespace

// Blocks until the server has stopped. Only a failure to listen is returned as an error;
// connections cut at the end of the drain are reported on err, and the result is still success.
Status RunServer(const ServerOptions& options, ServeShared& shared, std::ostream& log,
                 std::ostream& err) {
  auto server = std::make_unique<Server>(options, shared, log);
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
