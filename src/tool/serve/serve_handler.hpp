#pragma once
// What the server answers: the routes, the icons with their caching headers, and the error
// bodies. Knows nothing of sockets; each I/O thread owns one Handler.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quiltmark/generator.hpp"
#include "tool/config/config_loader.hpp"
#include "tool/serve/background_coding.hpp"
#include "tool/serve/response_cache.hpp"
#include "tool/serve/serve_metrics.hpp"
#include "tool/serve/serve_settings.hpp"
#include "tool/serve/serve_signing.hpp"

namespace quiltmark::cli {

// What every thread's handler shares; set up before the server starts, then only read,
// apart from the cache, the counters and the draining flag.
struct ServeShared {
  ServeShared(ConfigLoader merged, IconLimits iconLimits, bool allowAnyOrigin,
              std::size_t cacheBytes, std::size_t threads, std::string playground,
              bool formatByAccept = false)
      : base(std::move(merged)),
        limits(iconLimits),
        cors(allowAnyOrigin),
        autoFormat(formatByAccept),
        cache(cacheBytes),
        metrics(threads),
        page(std::make_shared<const std::string>(std::move(playground))) {}

  const ConfigLoader base;  // the options merged with the environment and the file
  const IconLimits limits;
  const bool cors;  // Access-Control-Allow-Origin: * on icon answers
  // A request whose path and parameters name no format gets the one its Accept header allows.
  const bool autoFormat;
  ResponseCache cache;
  // Where coded answers are made when the server runs; without it (in tests of the handler
  // alone) each is made when first asked for. After the cache, which it fills.
  std::unique_ptr<BackgroundCoding> backgroundCoding;
  Metrics metrics;
  const std::shared_ptr<const std::string> page;
  RequestSigning signing;  // configured before the server starts
  std::atomic<bool> draining{false};
};

enum class Method { Get, Head, Other };

// One answer. The server adds the framing (length, connection, date) and nosniff.
struct Reply {
  unsigned status = 200;
  Route route = Route::Other;
  std::string_view contentType;
  std::string_view cacheControl;
  std::string_view contentSecurityPolicy;
  bool cors = false;                        // Access-Control-Allow-Origin: *
  bool allow = false;                       // Allow: GET, HEAD
  bool retryAfter = false;                  // Retry-After
  bool close = false;                       // the connection ends after this answer
  bool varyAccept = false;                  // Vary: Accept (the format followed that header)
  bool varyAcceptEncoding = false;          // Vary: Accept-Encoding (a text answer)
  std::shared_ptr<const IconEntry> icon;    // an icon's bytes and entity tag
  std::shared_ptr<const std::string> body;  // any other body

  // When not negative, Cache-Control: public, max-age=N in place of cacheControl (a signed
  // answer that expires).
  int64_t maxAge = -1;

  std::string_view Body() const {
    if (icon) return icon->body;
    return body ? std::string_view(*body) : std::string_view();
  }
};

// The route of a request target, as the counters name it.
Route RouteOf(std::string_view target);

// The error body {"error": "…"}, with markup characters escaped (EscapeMarkup).
std::string ErrorBody(std::string_view message);
Reply ErrorReply(unsigned status, Route route, std::string_view message);

class Handler {
 public:
  Handler(ServeShared& shared, ThreadMetrics& metrics);

  // `ifNoneMatch`, `accept` and `acceptEncoding` are the values of those header fields
  // (several joined with commas), empty when the request has none.
  Reply Handle(Method method, std::string_view target, std::string_view ifNoneMatch,
               std::string_view accept = {}, std::string_view acceptEncoding = {});

 private:
  struct Resolved;
  Reply signedIcon(std::string_view path, std::string_view query, std::string_view ifNoneMatch,
                   std::string_view accept, std::string_view acceptEncoding);
  Reply icon(std::string_view segment, std::string_view query, std::string_view ifNoneMatch,
             std::string_view accept, std::string_view acceptEncoding);
  const Resolved& resolve(const FormatSource& source, std::string_view query);

  ServeShared& shared_;
  ThreadMetrics& metrics_;
  // Settings and generator by path format (or, without one, whether WebP is accepted) and raw
  // query: a hot query costs a look-up. Emptied when full.
  std::unordered_map<std::string, std::shared_ptr<const Resolved>> resolved_;
  std::size_t memoBytes_ = 0;  // what resolved_ takes, at most
  // Room for a request's memo key, decoded value and cache key, kept from one to the next.
  std::string memoKey_, value_, cacheKey_;
  std::string query_;  // a query without its signature
  SigningKeyView keys_;
};

}  // namespace quiltmark::cli
