#include "tool/serve/serve_handler.hpp"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/hash.hpp"
#include "base/quote.hpp"
#include "quiltmark/context.hpp"
#include "tool/app/icon_json.hpp"
#include "tool/app/render_icon.hpp"
#include "tool/serve/content_coding.hpp"
#include "tool/serve/serve_text.hpp"

namespace quiltmark::cli {
namespace {

constexpr std::string_view kIconPrefix = "/v1/";
constexpr int64_t kForeverSeconds = 31536000;  // the max-age of kForever
constexpr std::string_view kForever = "public, max-age=31536000, immutable";
// Plain bytes sent while the coding the client prefers is being made: a cache in between soon
// asks again and then gets the coded form.
constexpr int64_t kBrieflySeconds = 60;
constexpr std::string_view kBriefly = "public, max-age=60";
constexpr std::string_view kNoStore = "no-store";
constexpr std::string_view kSvgPolicy = "default-src 'none'; style-src 'unsafe-inline'";
constexpr std::string_view kPagePolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "img-src 'self' blob:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kText = "text/plain; charset=utf-8";
constexpr std::string_view kNoPlayground =
    "no playground: this server answers signed icon URLs only (--require-signature)";

// Distinct queries whose settings a thread keeps before it starts again.
constexpr std::size_t kMaxResolved = 64;
// Icon models a settings' generator keeps: few, since the response cache is in front of it
// and every thread holds up to kMaxResolved generators.
constexpr int64_t kModelCacheSize = 8;
// What resolved settings take at most beside their key, as measured (serve_handler_test.cpp
// holds the figure to the heap): the settings and their generator, some 9 KiB, and 1 KiB
// for each icon model it keeps (a model shares its shapes with the drawing it came from). A
// thread's memo so stays under 64 × 17 KiB and its keys.
constexpr std::size_t kResolvedBytes = 9 * 1024 + kModelCacheSize * 1024;

// Extensions of image and data formats that are not served: refused, since read as part of the
// value they would answer the icon of another value ("alice.jpg").
constexpr std::string_view kUnservedExtensions[] = {"jpg",  "jpeg", "gif", "ico",
                                                    "avif", "bmp",  "tiff"};
constexpr std::string_view kServedExtensions = "use .svg, .png, .webp or .json";
// The extension of an icon's facts rather than its picture.
constexpr std::string_view kFactsExtension = "json";

// The tag of an icon's facts: of the same settings and value as the picture's tag, and of the
// object's schema, never equal to a picture's.
std::string factsETag(std::string_view pictureTag) {
  std::string text = "facts/" + std::to_string(kIconJsonSchema) + "\n";
  text += pictureTag;
  return '"' + util::ComputeHash(text) + '"';
}

// The format an extension names, in any case ("SVG", "Png"), as the format is written.
std::optional<std::string_view> formatOfExtension(std::string_view ext) {
  for (const Format format : kFormats) {
    const std::string& name = FormatFlag(format).String();
    if (SameLetters(ext, name)) return name;
  }
  return std::nullopt;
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

Reply Handler::Handle(Method method, std::string_view target, std::string_view ifNoneMatch,
                      std::string_view accept, std::string_view acceptEncoding) {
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
      Reply r = signedIcon(parts.path, parts.query, ifNoneMatch, accept, acceptEncoding);
      r.cors = shared_.cors;
      return r;
    }
    case Route::Playground: {
      // Its icons are unsigned, and it has no key to sign them with.
      if (shared_.signing.Required()) return ErrorReply(404, route, kNoPlayground);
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

Reply Handler::signedIcon(std::string_view path, std::string_view query,
                          std::string_view ifNoneMatch, std::string_view accept,
                          std::string_view acceptEncoding) {
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const SignatureVerdict verdict = shared_.signing.Check(path, query, now, keys_);
  if (verdict.refusal) {
    metrics_.CountSignatureRefusal(*verdict.refusal);
    return ErrorReply(403, Route::Icon, verdict.reason);
  }
  Reply r = icon(path.substr(kIconPrefix.size()), WithoutSigningParams(query, query_), ifNoneMatch,
                 accept, acceptEncoding);
  // Kept no longer than the signature holds, nor longer than the answer would be otherwise.
  if (verdict.expires && (r.cacheControl == kForever || r.cacheControl == kBriefly)) {
    r.maxAge = std::min(*verdict.expires - now,
                        r.cacheControl == kForever ? kForeverSeconds : kBrieflySeconds);
  }
  return r;
}

const Handler::Resolved& Handler::resolve(const FormatSource& source, std::string_view query) {
  std::string& key = memoKey_;
  // Without an extension, the format may follow the Accept header, as far as it says WebP.
  key.assign(source.path ? *source.path : source.acceptsWebP ? "+webp" : "-webp");
  key += '?';
  key += query;
  if (auto it = resolved_.find(key); it != resolved_.end()) return *it->second;

  auto made = std::make_shared<Resolved>();
  auto params = ParseQuery(query);
  Result<IconSettings> settings =
      params ? ResolveSettings(shared_.base, *params, source, shared_.limits)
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
  if (resolved_.size() >= kMaxResolved) {
    resolved_.clear();
    memoBytes_ = 0;
  }
  const auto& slot = *resolved_.emplace(key, made).first;
  memoBytes_ += slot.first.capacity() + (made->generator ? kResolvedBytes : sizeof(Resolved)) +
                made->error.capacity();
  metrics_.SetMemoBytes(memoBytes_);
  return *made;
}

Reply Handler::icon(std::string_view segment, std::string_view query, std::string_view ifNoneMatch,
                    std::string_view accept, std::string_view acceptEncoding) {
  bool varies = false;  // the answer follows the Accept header
  auto answer = [&](std::shared_ptr<const IconEntry> entry) {
    Reply r;
    r.route = Route::Icon;
    r.cacheControl = kForever;
    r.varyAccept = varies;
    // Text answers come in several codings, a 304 and the identity one included.
    r.varyAcceptEncoding = entry->facts || entry->format == Format::SVG;
    if (!ifNoneMatch.empty() && IfNoneMatchMatches(ifNoneMatch, entry->etag)) {
      r.status = 304;
    } else if (entry->facts) {
      r.contentType = kJson;
    } else {
      r.contentType = MediaType(entry->format);
      if (entry->format == Format::SVG) r.contentSecurityPolicy = kSvgPolicy;
    }
    r.icon = std::move(entry);
    return r;
  };

  if (segment.find('/') != std::string_view::npos) return ErrorReply(404, Route::Icon, "not found");
  // The extension is read before decoding: "a%2Esvg" is the value "a.svg" in the default format.
  FormatSource source{
      .path = std::nullopt, .acceptsWebP = false, .autoByDefault = shared_.autoFormat};
  bool facts = false;  // the icon's facts, whatever its format
  if (const auto dot = segment.rfind('.'); dot != std::string_view::npos) {
    const std::string_view ext = segment.substr(dot + 1);
    source.path = formatOfExtension(ext);
    facts = !source.path && SameLetters(ext, kFactsExtension);
    if (source.path || facts) {
      segment.remove_suffix(ext.size() + 1);
    } else if (std::any_of(std::begin(kUnservedExtensions), std::end(kUnservedExtensions),
                           [ext](std::string_view known) { return SameLetters(ext, known); })) {
      return ErrorReply(
          400, Route::Icon,
          "unsupported format " + util::Quote(ext) + ": " + std::string(kServedExtensions));
    }
  }
  // Only a request without an extension can have its format chosen for it; the facts do not
  // depend on the format.
  if (facts) source.autoByDefault = false;
  if (!source.path && !facts) source.acceptsWebP = AcceptsWebP(accept);
  if (!PercentDecodeTo(segment, false, value_)) {
    return ErrorReply(400, Route::Icon, "invalid percent-encoding in the value");
  }
  if (value_.find('\0') != std::string::npos) {
    return ErrorReply(400, Route::Icon, "the value contains a NUL byte");
  }
  const std::string_view value = value_;

  // Valid until the next call of resolve.
  const Resolved& resolved = resolve(source, query);
  if (!resolved.settings) return ErrorReply(400, Route::Icon, resolved.error);
  const IconSettings& settings = *resolved.settings;
  varies = settings.byAccept && !facts;

  // Text is compressed, by the client's preference; images are compressed already.
  const bool text = facts || settings.format.Value() == Format::SVG;
  const ContentCoding coding = text ? PreferredCoding(acceptEncoding) : ContentCoding::Identity;

  // By the settings as they are resolved, not as they are spelled: "%23FFF" and "fff" are one.
  // Each coding has its own entry, after the identity one's key: a value holds no NUL.
  IconCacheKey(settings, value, cacheKey_);
  if (facts) {
    cacheKey_ += '\0';
    cacheKey_ += kFactsExtension;
  }
  const std::size_t plainKeySize = cacheKey_.size();
  if (coding != ContentCoding::Identity) {
    cacheKey_ += '\0';
    cacheKey_ += CodingName(coding);
  }
  if (auto hit = shared_.cache.Find(cacheKey_)) {
    metrics_.CountCacheHit();
    return answer(std::move(hit));
  }
  metrics_.CountCacheMiss();
  const std::string_view plainKey(cacheKey_.data(), plainKeySize);

  std::shared_ptr<const IconEntry> plain =
      coding != ContentCoding::Identity ? shared_.cache.Find(plainKey) : nullptr;
  std::shared_ptr<IconEntry> made;  // the plain entry, when it is made here
  std::optional<Icon> icon;
  if (!plain) {
    made = std::make_shared<IconEntry>();
    made->etag = IconETag(settings, value);
    if (facts) made->etag = factsETag(made->etag);
    made->format = settings.format.Value();
    made->facts = facts;
    // Made first, so that a value the library refuses is refused whatever tags come with it
    // (`If-None-Match: *` included).
    auto generated = resolved.generator->Generate(Context::Background(), value, settings.size);
    if (!generated) {
      return ErrorReply(isClientError(generated.error()) ? 400 : 500, Route::Icon,
                        generated.error().Message());
    }
    icon = std::move(*generated);
  }
  // A client that holds the tag needs no bytes.
  if (const IconEntry& base = plain ? *plain : *made;
      !ifNoneMatch.empty() && IfNoneMatchMatches(ifNoneMatch, CodedETag(base.etag, coding))) {
    return answer(CodedEntry(base, coding));
  }
  if (made) {
    if (facts) {
      auto json = IconJson(*icon, settings.config);
      if (!json) return ErrorReply(500, Route::Icon, json.error().Message());
      made->body = EscapeMarkup(*json);
    } else {
      auto bytes = renderIcon(*icon, OutputFormat{settings.format, settings.webpQuality});
      // An encoder's failure (out of memory, say) is ours, and nothing of it is kept.
      if (!bytes) return ErrorReply(500, Route::Icon, bytes.error().Message());
      made->body.assign(bytes->begin(), bytes->end());
    }
    shared_.cache.Insert(plainKey, made);
    plain = std::move(made);
  }
  if (coding == ContentCoding::Identity) return answer(std::move(plain));

  // The plain bytes now and the coded ones later, unless the client refuses plain ones. Even
  // with the queue full: compressing here would stall the thread's every other connection.
  if (shared_.backgroundCoding && !IdentityRefused(acceptEncoding)) {
    // The coded form may have been made since the look-up; the offer hands it over.
    if (auto coded = shared_.backgroundCoding->Offer(cacheKey_, plain, coding).coded) {
      return answer(std::move(coded));
    }
    Reply r = answer(std::move(plain));
    r.cacheControl = kBriefly;
    return r;
  }
  auto body = Compress(plain->body, coding);
  if (!body) return ErrorReply(500, Route::Icon, body.error().Message());
  auto coded = CodedEntry(*plain, coding, std::move(*body));
  shared_.cache.Insert(cacheKey_, coded);
  return answer(std::move(coded));
}

}  // namespace quiltmark::cli
