#include "tool/serve/serve_connection.hpp"

#include <array>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

#include "base/hex_digits.hpp"
#include "base/quote.hpp"
#include "tool/serve/content_coding.hpp"
#include "tool/serve/serve_text.hpp"

namespace quiltmark::cli {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// The steady clock to its last tick (a few milliseconds), read without the cost of the precise
// time: for deadlines of seconds, which at worst fall that much early. Both read
// CLOCK_MONOTONIC, so their times compare.
Clock::time_point CoarseNow() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0) return Clock::now();
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

// What one connection buffers: a whole request line and header, and some pipelined bytes.
constexpr std::size_t kBufferLimit = 4 * kHeaderLimit;
constexpr std::size_t kReadChunk = 4096;
// After an answer that ends the connection, what the client still sends is read and dropped
// for this long (at most kLingerBytes), so that its unread bytes do not reset the connection
// before it has read the answer.
constexpr std::chrono::milliseconds kLinger{2000};
constexpr std::size_t kLingerBytes = 1 << 20;
// A connection beyond --max-connections has this long (or the read timeout, if shorter) to
// send a whole request head, of which only /healthz and /readyz are answered.
constexpr std::chrono::milliseconds kProbeWait{1000};

// A target in a log line: control bytes, quotes and backslashes escaped.
std::string logText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      char digits[2];
      util::WriteHexByte(digits, c);
      out.append("\\x").append(digits, 2);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The value of a header field; a field sent on several lines is the list of them all, joined
// with commas in `joined` (which holds the text), as if it had come on one.
template <class Request>
std::string_view fieldValue(const Request& req, http::field name, std::string& joined) {
  std::string_view value;
  for (auto range = req.equal_range(name); range.first != range.second; ++range.first) {
    const auto v = range.first->value();
    if (value.empty() && joined.empty()) {
      value = std::string_view(v.data(), v.size());
    } else {
      if (joined.empty()) joined = value;
      joined += ", ";
      joined.append(v.data(), v.size());
      value = joined;
    }
  }
  return value;
}

std::string clfTime() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%d/%b/%Y:%H:%M:%S +0000", &tm);
  return std::string(buf, n);
}

}  // namespace

std::string RejectionText() {
  http::response<http::string_body> res{http::status::service_unavailable, 11};
  res.set(http::field::content_type, "application/json");
  res.set(http::field::retry_after, "1");
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(false);
  res.body() = ErrorBody(kTooManyConnections);
  res.prepare_payload();
  std::ostringstream out;
  out << res;
  return out.str();
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(ServerContext& ctx, Worker& worker, tcp::socket socket, std::string remote, bool probe)
      : ctx_(ctx),
        worker_(worker),
        socket_(std::move(socket)),
        timer_(worker.ioc),
        buffer_(kBufferLimit),
        remote_(std::move(remote)),
        probe_(probe) {}

  ~Connection() {
    endInFlight();
    endReading();
    leaveProbes();
    worker_.connections.erase(this);
    (probe_ ? ctx_.probesOpen : ctx_.shared.metrics.connectionsOpen)
        .fetch_sub(1, std::memory_order_relaxed);
  }

  void Start() {
    worker_.connections.insert(this);
    if (probe_) {
      // The oldest probe makes room: health checks keep being answered however many
      // connections beyond the limit arrive.
      if (worker_.probes.size() >= worker_.probeShare) worker_.probes.front()->Refuse();
      probeAt_ = worker_.probes.insert(worker_.probes.end(), this);
    }
    error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    waitForRequest();
  }

  // A connection beyond the limit that is not answered otherwise: the canned 503, written if
  // the socket takes it at once, and closed.
  void Refuse() {
    if (state_ == State::Closed) return;
    worker_.metrics.CountRejectedConnection();
    error_code ec;
    socket_.non_blocking(true, ec);
    asio::write(socket_, asio::buffer(ctx_.rejection), ec);
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    close();
  }

  // A stop signal: a connection between requests closes now, any other after its answer.
  void Drain() {
    if (state_ == State::Idle) {
      error_code ec;
      socket_.cancel(ec);
    }
  }

 private:
  enum class State { Idle, Reading, Writing, Lingering, Closed };

  // The connection's one timer follows the latest deadline lazily: it is re-armed only when
  // a deadline comes earlier than the one it waits for, and otherwise, on waking, waits on.
  void setDeadline(std::chrono::milliseconds d) {
    deadline_ = CoarseNow() + d;
    if (timerArmed_ && armedFor_ <= deadline_) return;
    arm(deadline_);
  }

  void arm(Clock::time_point at) {
    timerArmed_ = true;
    armedFor_ = at;
    timer_.expires_at(at);
    timer_.async_wait(
        [self = shared_from_this(), gen = ++timerGen_](error_code ec) { self->onTimer(gen, ec); });
  }

  void onTimer(unsigned gen, error_code ec) {
    if (gen != timerGen_ || state_ == State::Closed) return;  // re-armed, or closed
    timerArmed_ = false;
    if (ec) return;
    if (Clock::now() < deadline_) return arm(deadline_);
    timedOut_ = true;
    error_code ignored;
    socket_.cancel(ignored);
  }

  void waitForRequest() {
    if (buffer_.size() > 0) return readRequest();
    if (worker_.draining) return close();
    state_ = State::Idle;
    // A probe's one deadline runs from its start, over its whole head.
    setDeadline(probe_ ? std::min(kProbeWait, ctx_.options.readTimeout) : ctx_.options.idleTimeout);
    socket_.async_read_some(
        buffer_.prepare(kReadChunk),
        [self = shared_from_this()](error_code ec, std::size_t n) { self->onFirstBytes(ec, n); });
  }

  void onFirstBytes(error_code ec, std::size_t n) {
    if (state_ == State::Closed) return;
    if (ec) {
      // Closed by the client, idle too long, or a stop signal; a probe that sent nothing in
      // time is refused as a connection beyond the limit always was.
      if (probe_ && timedOut_) return Refuse();
      return close();
    }
    buffer_.commit(n);
    readRequest();
  }

  void readRequest() {
    state_ = State::Reading;
    head_ = false;
    target_.clear();
    methodText_.clear();
    // A head that has come whole (as most do, in one packet) waits on no client.
    const std::string_view buffered(static_cast<const char*>(buffer_.data().data()),
                                    buffer_.size());
    const bool whole = buffered.find("\r\n\r\n") != std::string_view::npos;
    if (!whole) beginReading();
    const auto newParser = [this] {
      parser_.emplace();
      parser_->header_limit(static_cast<std::uint32_t>(kHeaderLimit));
    };
    newParser();
    // Parsed here, it costs no read operation and no completion to dispatch; the parser meets
    // the same errors as when reading.
    if (whole && syncDepth_ < kSyncDepth) {
      error_code ec;
      const std::size_t used = parser_->put(buffer_.data(), ec);
      if (ec != http::error::need_more) {
        buffer_.consume(used);
        ++syncDepth_;
        onHead(ec);
        --syncDepth_;
        return;
      }
      newParser();  // for the read below, from the start of the head
    }
    if (!probe_) setDeadline(ctx_.options.readTimeout);
    // The head first, so that its framing is judged before any byte after it is read.
    http::async_read_header(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->onHead(ec); });
  }

  void onHead(error_code ec) {
    if (state_ == State::Closed) return;
    endReading();
    leaveProbes();  // to be answered now, so no longer one to refuse
    if (ec) return onRequest(ec);
    if (auto refusal = framingRefusal()) {
      started_ = Clock::now();
      noteRequest();
      return send(std::move(*refusal), false);
    }
    if (parser_->is_done()) return onRequest(ec);
    http::async_read(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->onRequest(ec); });
  }

  // A request whose length could be read two ways, or that names a transfer coding the server
  // does not know, is answered and its connection closed before any byte after its head is
  // read: behind a proxy that reads it the other way, those bytes would be another request.
  // (Beast refuses a Transfer-Encoding after Content-Length or after chunked itself.)
  std::optional<Reply> framingRefusal() const {
    const auto& req = parser_->get();
    auto range = req.equal_range(http::field::transfer_encoding);
    if (range.first == range.second) return std::nullopt;
    if (req.find(http::field::content_length) != req.end()) {
      return ErrorReply(400, Route::Other, "both Content-Length and Transfer-Encoding");
    }
    std::vector<std::string_view> fields;
    for (; range.first != range.second; ++range.first) {
      fields.emplace_back(range.first->value().data(), range.first->value().size());
    }
    const TransferCodings codings = ReadTransferCodings(fields);
    switch (codings.verdict) {
      case TransferCodings::Verdict::Chunked:
        return std::nullopt;
      case TransferCodings::Verdict::NotImplemented:
        return ErrorReply(
            501, Route::Other,
            "transfer coding " + util::Quote(codings.unknown) + " is not implemented");
      case TransferCodings::Verdict::Malformed:
        break;
    }
    return ErrorReply(400, Route::Other, "malformed Transfer-Encoding");
  }

  // What the access log and the answer's framing take from the request.
  void noteRequest() {
    const auto& req = parser_->get();
    head_ = req.method() == http::verb::head;
    version_ = req.version();
    if (ctx_.options.accessLog) {
      target_ = std::string_view(req.target().data(), req.target().size());
      methodText_ = std::string(req.method_string());
    }
  }

  void onRequest(error_code ec) {
    if (state_ == State::Closed) return;
    started_ = Clock::now();
    if (ec) return onReadError(ec);
    noteRequest();
    const auto& req = parser_->get();
    const Method method = req.method() == http::verb::get    ? Method::Get
                          : req.method() == http::verb::head ? Method::Head
                                                             : Method::Other;
    const std::string_view target(req.target().data(), req.target().size());
    const bool keepAlive = req.keep_alive() && !probe_;

    // In flight from here, its head whole, to its answer being handed over: a request still
    // arriving holds no place. Health and readiness are answered whatever the load, and are
    // all that a connection beyond the connection limit gets.
    beginInFlight();
    const Route route = RouteOf(target);
    const bool health = route == Route::Healthz || route == Route::Readyz;
    if (probe_ && !health) {
      worker_.metrics.CountRejectedConnection();
      Reply r = ErrorReply(503, route, kTooManyConnections);
      r.retryAfter = true;
      return send(std::move(r), false);
    }
    const auto inFlight = ctx_.shared.metrics.requestsInFlight.load(std::memory_order_relaxed);
    if (!health && static_cast<std::size_t>(inFlight) > ctx_.options.maxInFlight) {
      Reply r = ErrorReply(503, route, "too many requests in flight; try again");
      r.retryAfter = true;
      return send(std::move(r), keepAlive);
    }
    std::string joinedTags, joinedAccept, joinedCodings;
    const std::string_view ifNoneMatch = fieldValue(req, http::field::if_none_match, joinedTags);
    const std::string_view accept = fieldValue(req, http::field::accept, joinedAccept);
    const std::string_view acceptEncoding =
        fieldValue(req, http::field::accept_encoding, joinedCodings);
    Reply reply;
    try {
      reply = worker_.handler.Handle(method, target, ifNoneMatch, accept, acceptEncoding);
    } catch (const std::exception& e) {
      // Nothing in answering throws but running out of memory; the client gets an answer.
      reply = ErrorReply(500, route, e.what());
    }
    send(std::move(reply), keepAlive);
  }

  void onReadError(error_code ec) {
    const bool began = parser_ && parser_->got_some();
    if (parser_) {
      version_ = parser_->get().version() == 10 ? 10 : 11;
      target_ = std::string(parser_->get().target());
      methodText_ = std::string(parser_->get().method_string());
    }
    if (timedOut_) {
      if (probe_) return Refuse();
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
    if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message) {
      return send(ErrorReply(400, Route::Other, "malformed request"), false);
    }
    close();  // the client went away
  }

  void send(Reply reply, bool keepAlive) {
    // While draining, the last request that has arrived is the last answered.
    keepAlive = keepAlive && !(worker_.draining && buffer_.size() == 0);
    keepAlive_ = keepAlive;
    reply_ = std::move(reply);
    const Reply& r = reply_;

    // The head is written here rather than by Beast's serializer, which builds a field list
    // (a node for each field) and then walks it for every answer; the bytes are the same:
    // Beast's status line, its field names, Content-Length after the other fields, and the
    // Connection field where the version does not imply it.
    std::string& h = headText_;
    h.clear();
    h += version_ == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    h += std::to_string(r.status);
    h += ' ';
    const auto reason = http::obsolete_reason(http::int_to_status(r.status));
    h.append(reason.data(), reason.size());
    h += "\r\n";
    const auto field = [&h](std::string_view name, std::string_view value) {
      h.append(name).append(": ").append(value).append("\r\n");
    };
    field("Date", worker_.date.Now());
    if (!r.contentType.empty()) field("Content-Type", r.contentType);
    if (r.icon && !r.icon->etag.empty()) field("ETag", r.icon->etag);
    if (r.maxAge >= 0) {
      field("Cache-Control", "public, max-age=" + std::to_string(r.maxAge));
    } else if (!r.cacheControl.empty()) {
      field("Cache-Control", r.cacheControl);
    }
    if (!r.contentSecurityPolicy.empty()) {
      field("Content-Security-Policy", r.contentSecurityPolicy);
    }
    field("X-Content-Type-Options", "nosniff");
    if (r.cors) field("Access-Control-Allow-Origin", "*");
    if (r.varyAccept || r.varyAcceptEncoding) {
      field("Vary", r.varyAccept && r.varyAcceptEncoding ? "Accept, Accept-Encoding"
                    : r.varyAccept                       ? "Accept"
                                                         : "Accept-Encoding");
    }
    if (r.status != 304 && r.icon && r.icon->coding != ContentCoding::Identity) {
      field("Content-Encoding", CodingName(r.icon->coding));
    }
    if (r.allow) field("Allow", "GET, HEAD");
    if (r.retryAfter) field("Retry-After", "1");
    const std::string_view body = r.status == 304 ? std::string_view() : r.Body();
    if (r.status != 304) field("Content-Length", std::to_string(body.size()));
    if (version_ == 10 && keepAlive) field("Connection", "keep-alive");
    if (version_ != 10 && !keepAlive) field("Connection", "close");
    h += "\r\n";
    bodyBytes_ = head_ ? 0 : body.size();

    // The request is answered once its answer is handed over: it is counted, and leaves the
    // requests in flight, before a client can see the answer.
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    worker_.metrics.CountRequest(r.route, r.status, seconds);
    if (ctx_.options.accessLog) writeLogLine(seconds);
    endInFlight();

    state_ = State::Writing;
    std::array<asio::const_buffer, 2> out{asio::buffer(headText_),
                                          asio::buffer(body.data(), bodyBytes_)};
    // Most answers fit the socket's buffer at once: written here, they cost no operation
    // waiting on the reactor and no completion to dispatch. What does not fit is written as
    // the socket drains.
    std::size_t sent = 0;
    if (syncDepth_ < kSyncDepth) {
      error_code ec;
      if (!socket_.non_blocking()) socket_.non_blocking(true, ec);
      if (!ec) sent = socket_.write_some(out, ec);
      // Would block, or failed: the write below waits, or meets the failure where every
      // write's is taken.
      if (ec) sent = 0;
      if (sent == headText_.size() + bodyBytes_) {
        ++syncDepth_;
        onWritten({}, sent);
        --syncDepth_;
        return;
      }
    }
    setDeadline(ctx_.options.readTimeout);
    const std::size_t fromHead = std::min(sent, out[0].size());
    out[0] += fromHead;
    out[1] += sent - fromHead;
    asio::async_write(socket_, out,
                      [self = shared_from_this(), sent](error_code ec, std::size_t n) {
                        self->onWritten(ec, sent + n);
                      });
  }

  void onWritten(error_code ec, std::size_t n) {
    worker_.metrics.CountBytesOut(n);
    reply_ = Reply();
    parser_.reset();
    // A probe asked for nothing more than its one answer.
    if (ec || timedOut_ || probe_) return close();
    if (!keepAlive_) return linger();
    waitForRequest();
  }

  void writeLogLine(double seconds) {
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
    setDeadline(kLinger);
    lingerRead();
  }

  void lingerRead() {
    buffer_.clear();
    socket_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](error_code ec, std::size_t n) {
                              self->lingered_ += n;
                              if (ec || self->timedOut_ || self->lingered_ > kLingerBytes) {
                                return self->close();
                              }
                              self->lingerRead();
                            });
  }

  void close() {
    if (state_ == State::Closed) return;
    state_ = State::Closed;
    endInFlight();
    endReading();
    leaveProbes();
    timer_.cancel();
    error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
  }

  // From a request's first byte to its head being whole (or its connection's end). Beyond the
  // thread's share of
  // --max-reading, its oldest such connection is closed without an answer: it has asked
  // nothing yet, and an answer would hold the place (a write, then a linger) that closing frees.
  void beginReading() {
    if (probe_ || readingAt_) return;
    readingAt_ = worker_.reading.insert(worker_.reading.end(), this);
    ctx_.shared.metrics.connectionsReading.fetch_add(1, std::memory_order_relaxed);
    if (worker_.reading.size() > worker_.readingShare) {
      worker_.metrics.CountReadingClosed();
      worker_.reading.front()->close();  // never this one: a share is at least 1
    }
  }
  void leaveProbes() {
    if (!probeAt_) return;
    worker_.probes.erase(*probeAt_);
    probeAt_.reset();
  }
  void endReading() {
    if (!readingAt_) return;
    worker_.reading.erase(*readingAt_);
    readingAt_.reset();
    ctx_.shared.metrics.connectionsReading.fetch_sub(1, std::memory_order_relaxed);
  }

  void beginInFlight() {
    if (inFlight_) return;
    inFlight_ = true;
    ctx_.shared.metrics.requestsInFlight.fetch_add(1, std::memory_order_relaxed);
  }
  void endInFlight() {
    if (!inFlight_) return;
    inFlight_ = false;
    ctx_.shared.metrics.requestsInFlight.fetch_sub(1, std::memory_order_relaxed);
  }

  ServerContext& ctx_;
  Worker& worker_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  std::string headText_;  // the answer's head, kept until written (its room is reused)
  Reply reply_;           // holds the body being written
  State state_ = State::Idle;
  Clock::time_point deadline_{};
  Clock::time_point armedFor_{};
  bool timerArmed_ = false;
  unsigned timerGen_ = 0;
  bool timedOut_ = false;
  // How deep in calls that this connection's reads and writes made at once (rather than from
  // the reactor) this one is: a head parsed, and its answer written, then pipelined requests
  // go through the reactor, so that they never nest calls without bound.
  static constexpr unsigned kSyncDepth = 2;
  unsigned syncDepth_ = 0;
  bool inFlight_ = false;
  bool keepAlive_ = true;
  bool head_ = false;
  unsigned version_ = 11;
  Clock::time_point started_{};
  std::size_t bodyBytes_ = 0;
  std::size_t lingered_ = 0;
  std::string target_;  // for the access log
  std::string methodText_;
  std::string remote_;                                         // for the access log
  const bool probe_;                                           // accepted beyond --max-connections
  std::optional<std::list<Connection*>::iterator> readingAt_;  // in worker_.reading
  std::optional<std::list<Connection*>::iterator> probeAt_;    // in worker_.probes
};

std::string_view HttpDate::Now() {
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

void StartConnection(ServerContext& ctx, Worker& worker, tcp::socket socket, std::string remote,
                     bool probe) {
  std::make_shared<Connection>(ctx, worker, std::move(socket), std::move(remote), probe)->Start();
}

void DrainConnections(Worker& worker) {
  worker.draining = true;
  const std::vector<Connection*> open(worker.connections.begin(), worker.connections.end());
  for (Connection* c : open) c->Drain();
}

}  // namespace quiltmark::cli
