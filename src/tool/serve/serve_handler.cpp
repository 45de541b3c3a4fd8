#include "tool/serve/serve_handler.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/quote.hpp"
#include "quiltmark/context.hpp"
#include "tool/serve/serve_text.hpp"

namespace quiltmark::cli {
namespace {

constexpr std::string_view kIconPrefix = "/v1/";
constexpr std::string_view kForever = "public, max-age=31536000, immutable";
constexpr std::string_view kNoStore = "no-store";
constexpr std::string_view kSvgPolicy = "default-src 'none'; style-src 'unsafe-inline'";
constexpr std::string_view kPagePolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "img-src 'self' blob:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kText = "text/plain; charset=utf-8";

// Distinct queries whose settings a thread keeps before it starts again.
constexpr std::size_t kMaxResolved = 64;
// Icon models a settings' generator keeps: few, since the response cache is in front of it
// and every thread holds up to kMaxResolved generators.
constexpr int64_t kModelCacheSize = 8;

// Extensions of image and data formats that are not served: refused, since read as part of the
// value they would answer the icon of another value ("alice.jpg").
constexpr std::string_view kUnservedExtensions[] = {"jpg", "jpeg", "gif",  "ico", "avif",
                                                    "bmp", "tiff", "webp", "json"};
constexpr std::string_view kServedExtensions = "use .svg or .png";

// Whether `text` is `lower`, a word of lower-case ASCII letters, but for the case of its letters.
bool sameLetters(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

Route routeOf(std::string_view path) {
  if (path == "/") return Route::Playground;
  if (path == "/healthz") return Route::Healthz;
  if (path == "/readyz") return Route::Readyz;
  if (path == "/metrics") return Route::Metrics;
  if (path.starts_with(kIconPrefix)) return Route::Icon;
  return Route::Other;
}

// An answer that no one may keep: a status text, or an error.
Reply uncachedReply(unsigned status, Route route, std::string_view contentType, std::string body) {
  Reply r;
  r.status = status;
  r.route = route;
  r.contentType = contentType;
  r.cacheControl = kNoStore;
  r.body = std::make_shared<const std::string>(std::move(body));
  return r;
}

Reply textReply(unsigned status, Route route, std::string_view text) {
  return uncachedReply(status, route, kText, std::string(text));
}

// Refusals of the value or the size are the client's doing; anything else is ours.
bool isClientError(const Error& e) {
  return e.Is<ErrValueTooLarge>() || e.Is<ErrComplexityLimitExceeded>() ||
         e.Is<ErrInvalidInput>() || e.Is<ErrInvalidSize>();
}

}  // namespace

Route RouteOf(std::string_view target) {
  const auto parts = SplitTarget(target);
  return parts ? routeOf(parts->path) : Route::Other;
}

std::string ErrorBody(std::string_view message) {
  const nlohmann::json body = {{"error", std::string(message)}};
  return EscapeMarkup(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Reply ErrorReply(unsigned status, Route route, std::string_view message) {
  return uncachedReply(status, route, kJson, ErrorBody(message));
}

struct Handler::Resolved {
  std::optional<IconSettings> settings;
  std::optional<Generator> generator;
  std::string error;  // when there are no settings
};

Handler::Handler(ServeShared& shared, ThreadMetrics& metrics)
    : shared_(shared), metrics_(metrics) {}

Reply Handler::Handle(Method method, std::string_view target, std::string_view ifNoneMatch) {
  const auto split = SplitTarget(target);
  if (!split) return ErrorReply(400, Route::Other, "malformed request target");
  const TargetParts& parts = *split;
  const Route route = routeOf(parts.path);
  if (method == Method::Other) {
    Reply r = ErrorReply(405, route, "method not allowed");
    r.allow = true;
    r.cors = route == Route::Icon && shared_.cors;
    return r;
  }
  switch (route) {
    case Route::Icon: {
      Reply r = icon(parts.path.substr(kIconPrefix.size()), parts.query, ifNoneMatch);
      r.cors = shared_.cors;
      return r;
    }
    case Route::Playground: {
      Reply r;
      r.route = route;
      r.contentType = "text/html; charset=utf-8";
      r.cacheControl = "no-cache";
      r.contentSecurityPolicy = kPagePolicy;
      r.body = shared_.page;
      return r;
    }
    case Route::Healthz:
      return textReply(200, route, "ok\n");
    case Route::Readyz:
      return shared_.draining.load(std::memory_order_relaxed) ? textReply(503, route, "draining\n")
                                                              : textReply(200, route, "ready\n");
    case Route::Metrics: {
      Reply r = textReply(200, route, "");
      r.contentType = "text/plain; version=0.0.4; charset=utf-8";
      r.body = std::make_shared<const std::string>(shared_.metrics.Render(shared_.cache));
      return r;
    }
    case Route::Other:
      break;
  }
  return ErrorReply(404, route, "not found");
}

const Handler::Resolved& Handler::resolve(std::optional<std::string_view> pathFormat,
                                          std::string_view query) {
  std::string& key = memoKey_;
  key.assign(pathFormat.value_or(""));
  key += '?';
  key += query;
  if (auto it = resolved_.find(key); it != resolved_.end()) return *it->second;

  auto made = std::make_shared<Resolved>();
  auto params = ParseQuery(query);
  Result<IconSettings> settings =
      params ? ResolveSettings(shared_.base, *params, pathFormat, shared_.limits)
             : Result<IconSettings>(Fail(Wrap("invalid query", params.error())));
  if (settings) {
    auto generator = NewGeneratorWithConfig(settings->config, kModelCacheSize);
    if (generator) {
      made->generator.emplace(std::move(*generator));
      made->settings.emplace(std::move(*settings));
    } else {
      made->error = Wrap("failed to create generator", generator.error()).Message();
    }
  } else {
    made->error = settings.error().Message();
  }
  if (resolved_.size() >= kMaxResolved) resolved_.clear();
  resolved_.emplace(key, made);
  return *made;
}

Reply Handler::icon(std::string_view segment, std::string_view query,
                    std::string_view ifNoneMatch) {
  auto answer = [&](std::shared_ptr<const IconEntry> entry) {
    Reply r;
    r.route = Route::Icon;
    r.cacheControl = kForever;
    if (!ifNoneMatch.empty() && IfNoneMatchMatches(ifNoneMatch, entry->etag)) {
      r.status = 304;
    } else {
      r.contentType = entry->png ? "image/png" : "image/svg+xml";
      if (!entry->png) r.contentSecurityPolicy = kSvgPolicy;
    }
    r.icon = std::move(entry);
    return r;
  };

  if (segment.find('/') != std::string_view::npos) return ErrorReply(404, Route::Icon, "not found");
  // The extension is read before decoding: "a%2Esvg" is the value "a.svg" in the default format.
  std::optional<std::string_view> pathFormat;
  if (const auto dot = segment.rfind('.'); dot != std::string_view::npos) {
    const std::string_view ext = segment.substr(dot + 1);
    for (std::string_view served : {"svg", "png"}) {
      if (sameLetters(ext, served)) pathFormat = served;
    }
    if (pathFormat) {
      segment.remove_suffix(ext.size() + 1);
    } else if (std::any_of(std::begin(kUnservedExtensions), std::end(kUnservedExtensions),
                           [ext](std::string_view known) { return sameLetters(ext, known); })) {
      return ErrorReply(
          400, Route::Icon,
          "unsupported format " + util::Quote(ext) + ": " + std::string(kServedExtensions));
    }
  }
  if (!PercentDecodeTo(segment, false, value_)) {
    return ErrorReply(400, Route::Icon, "invalid percent-encoding in the value");
  }
  if (value_.find('\0') != std::string::npos) {
    return ErrorReply(400, Route::Icon, "the value contains a NUL byte");
  }
  const std::string_view value = value_;

  // Valid until the next call of resolve.
  const Resolved& resolved = resolve(pathFormat, query);
  if (!resolved.settings) return ErrorReply(400, Route::Icon, resolved.error);
  const IconSettings& settings = *resolved.settings;

  // By the settings as they are resolved, not as they are spelled: "%23FFF" and "fff" are one.
  IconCacheKey(settings, value, cacheKey_);
  if (auto hit = shared_.cache.Find(cacheKey_)) {
    metrics_.CountCacheHit();
    return answer(std::move(hit));
  }
  metrics_.CountCacheMiss();

  auto icon = resolved.generator->Generate(Context::Background(), value, settings.size);
  if (!icon) {
    return ErrorReply(isClientError(icon.error()) ? 400 : 500, Route::Icon, icon.error().Message());
  }
  auto entry = std::make_shared<IconEntry>();
  entry->etag = IconETag(settings, value);
  entry->png = settings.format.Value() == Format::PNG;
  // A client that holds the tag needs no bytes.
  if (!ifNoneMatch.empty() && IfNoneMatchMatches(ifNoneMatch, entry->etag)) return answer(entry);

  if (entry->png) {
    auto png = icon->ToPNG();
    if (!png)
      return ErrorReply(500, Route::Icon, "failed to generate PNG: " + png.error().Message());
    entry->body.assign(png->begin(), png->end());
  } else {
    auto svg = icon->ToSVG();
    if (!svg)
      return ErrorReply(500, Route::Icon, "failed to generate SVG: " + svg.error().Message());
    entry->body = std::move(*svg);
  }
  shared_.cache.Insert(cacheKey_, entry);
  return answer(std::move(entry));
}

}  // namespace quiltmark::cli
