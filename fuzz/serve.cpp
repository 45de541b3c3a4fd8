// The server's side of a request: any bytes read as HTTP/1.1 requests one after the other
// (pipelined ones included) by the connection's parser under its header limit, or any target
// handed to the handler as it is, each answered by one Handler. Every answer is one the server
// may give for that target (a request whose Transfer-Encoding is not chunked alone ends the
// connection, as a plain reading of the field says): a 400 for a target in neither the origin
// nor the absolute form, an icon exactly as the library makes it for the settings that a plain
// reading of the query gives (with its entity tag honoured in If-None-Match), a JSON error
// whose body is well formed and holds no markup characters, or a signed request refused (the
// server has no keys); never an internal error.
#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "quiltmark/context.hpp"
#include "quiltmark/generator.hpp"
#include "tool/app/option_table.hpp"
#include "tool/serve/serve_handler.hpp"
#include "tool/serve/serve_server.hpp"
#include "tool/serve/serve_settings.hpp"
#include "tool/serve/serve_text.hpp"

namespace {

using quiltmark::fuzz::Check;
namespace cli = quiltmark::cli;
namespace http = boost::beast::http;

cli::ConfigLoader base() {
  cli::ConfigLoader loader = cli::LoaderWithDefaults();
  loader.SetFlag("size", cli::Value::Int(32));
  return loader;
}

// One server's shared state and one thread's handler, made once per process; PNG icons kept
// small so that a run makes many of them, and a small response cache that keeps evicting.
struct Server {
  cli::ServeShared shared{base(), cli::IconLimits{48, 100}, true, 64 << 10, 1, "<!doctype html>"};
  cli::Handler handler{shared, shared.metrics.Thread(0)};
};

Server& server() {
  static Server s;
  return s;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// %XX escapes (and '+' for a blank in a query) read one by one, or nothing for a broken one.
std::optional<std::string> decoded(std::string_view s, bool query) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (s.size() - i < 3 || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0) return {};
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += query && s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

// The name=value pairs between '&'s, empty ones skipped.
std::optional<std::vector<cli::QueryParam>> pairsOf(std::string_view query) {
  std::vector<cli::QueryParam> out;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    auto name = decoded(pair.substr(0, eq), true);
    auto value = decoded(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true);
    if (!name || !value) return {};
    out.push_back({std::move(*name), std::move(*value)});
  }
  return out;
}

// The path and query of a target read plainly: the origin form as it is, the absolute form
// ("http://" or "https://" in any case, a host, then the path, "/" when empty) without its
// scheme and host, and nothing for any other target or one with a fragment.
struct Target {
  std::string path, query;
};
std::optional<Target> targetOf(std::string_view target) {
  if (target.find('#') != std::string_view::npos) return {};
  std::string rest(target);
  if (rest.empty() || rest[0] != '/') {
    std::string scheme;
    for (char c : rest.substr(0, 8))
      scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t skip = scheme.rfind("http://", 0) == 0    ? 7
                        : scheme.rfind("https://", 0) == 0 ? 8
                                                           : 0;
    if (skip == 0) return {};
    size_t end = skip;
    while (end < rest.size() && rest[end] != '/' && rest[end] != '?') ++end;
    if (end == skip) return {};
    rest = rest.substr(end);
    if (rest.empty() || rest[0] == '?') rest.insert(0, "/");
  }
  const size_t q = rest.find('?');
  return Target{rest.substr(0, q), q == std::string::npos ? "" : rest.substr(q + 1)};
}

bool isJsonError(const cli::Reply& r) {
  const std::string_view body = r.Body();
  if (body.find_first_of("<>&") != std::string_view::npos) return false;
  const auto json = nlohmann::json::parse(body, nullptr, false);
  return !json.is_discarded() && json.is_object() && json.size() == 1 && json.contains("error") &&
         json["error"].is_string();
}

// What an icon target should give: the icon's bytes and tag, or no icon (an error answer).
struct Expected {
  bool notFound = false;
  std::optional<std::string> body, etag;
  bool varies = false;  // the format followed the Accept header
};

Expected expectedIcon(std::string_view target, std::string_view accept) {
  Expected e;
  const auto parts = targetOf(target);
  std::string_view segment = std::string_view(parts->path).substr(4);
  if (segment.find('/') != std::string_view::npos) {
    e.notFound = true;
    return e;
  }
  // The extension after the last dot, in any case: a served one chooses the format, one of the
  // other image and data formats is refused, anything else is part of the value.
  std::optional<std::string> format;
  if (const size_t dot = segment.rfind('.'); dot != std::string_view::npos) {
    std::string ext(segment.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (ext == "svg" || ext == "png" || ext == "webp") {
      format = ext;
      segment = segment.substr(0, dot);
    } else {
      for (const char* refused : {"jpg", "jpeg", "gif", "ico", "avif", "bmp", "tiff", "json"}) {
        if (ext == refused) return e;
      }
    }
  }
  const auto value = decoded(segment, false);
  if (!value || value->find('\0') != std::string::npos) return e;
  const auto params = pairsOf(parts->query);
  if (!params) return e;
  Server& s = server();
  const cli::FormatSource source{.path = format,
                                 .acceptsWebP = !format && cli::AcceptsWebP(accept),
                                 .autoByDefault = s.shared.autoFormat};
  auto settings = cli::ResolveSettings(s.shared.base, *params, source, s.shared.limits);
  if (!settings) return e;
  auto generator = quiltmark::NewGeneratorWithConfig(settings->config, 1);
  if (!generator) return e;
  auto icon = generator->Generate(quiltmark::Context::Background(), *value, settings->size);
  if (!icon) return e;
  if (settings->format.String() == "png") {
    auto png = icon->ToPNG();
    Check(png.has_value(), "ToPNG failed");
    e.body = std::string(png->begin(), png->end());
  } else if (settings->format.String() == "webp") {
    auto webp = settings->webpQuality ? icon->ToWebP(*settings->webpQuality) : icon->ToWebP();
    Check(webp.has_value(), "ToWebP failed");
    e.body = std::string(webp->begin(), webp->end());
  } else {
    auto svg = icon->ToSVG();
    Check(svg.has_value(), "ToSVG failed");
    e.body = std::move(*svg);
  }
  e.etag = cli::IconETag(*settings, *value);
  e.varies = settings->byAccept;
  return e;
}

void answer(cli::Method method, std::string_view target, std::string_view ifNoneMatch,
            std::string_view accept = {}) {
  cli::Handler& handler = server().handler;
  const cli::Reply r = handler.Handle(method, target, ifNoneMatch, accept);
  const cli::Route route = cli::RouteOf(target);
  Check(r.status != 500, "an internal error: " + std::string(r.Body()));
  Check(r.route == route, "the answer counts under another route");
  if (r.contentType == "application/json") Check(isJsonError(r), "a malformed error body");
  if (!targetOf(target)) {
    Check(r.status == 400 && r.Body() == R"({"error":"malformed request target"})",
          "a target in neither form got " + std::to_string(r.status));
    return;
  }
  if (method == cli::Method::Other) {
    Check(r.status == 405 && r.allow, "another method was not refused");
    return;
  }
  if (route != cli::Route::Icon) {
    Check(r.status == 200 || r.status == 404 || r.status == 503, "an unexpected status");
    return;
  }
  // This server holds no keys: a request that carries a signature or an expiry is refused, not
  // to be kept, unless its query cannot be read at all (400, as any other).
  const auto pairs = pairsOf(targetOf(target)->query);
  if (pairs && std::any_of(pairs->begin(), pairs->end(), [](const cli::QueryParam& p) {
        return p.name == "sig" || p.name == "exp";
      })) {
    Check(r.status == 403 && isJsonError(r) && r.cacheControl == "no-store",
          "a signature was not refused by a server without keys");
    return;
  }
  Check(r.status != 403, "a request without a signature was refused for one");

  const Expected e = expectedIcon(target, accept);
  if (e.notFound) {
    Check(r.status == 404, "a value with a '/' was answered");
    return;
  }
  if (!e.body) {
    Check(r.status == 400 && isJsonError(r),
          "a refused icon request got " + std::to_string(r.status));
    return;
  }
  Check(r.status == 200 || r.status == 304,
        "a valid icon request got " + std::to_string(r.status) + ": " + std::string(r.Body()));
  Check(r.icon != nullptr && r.icon->etag == *e.etag, "the answer has another entity tag");
  Check(r.varyAccept == e.varies,
        "Vary: Accept where the format did not follow it, or not where it did");
  const bool matched = cli::IfNoneMatchMatches(ifNoneMatch, *e.etag);
  Check((r.status == 304) == matched, "If-None-Match was not honoured");
  if (r.status == 200) Check(r.Body() == *e.body, "the icon is not the library's");

  // The tag it gave, weak or strong, among others, spares the bytes.
  const std::string tags = "\"x\", W/" + *e.etag + ", \"y\"";
  const cli::Reply again = handler.Handle(method, target, tags, accept);
  Check(again.status == 304 && again.icon && again.icon->etag == *e.etag,
        "the icon's own tag did not give 304");
}

// Whether the connection goes on after a head with these Transfer-Encoding fields: only when
// they name chunked alone, as a plain reading has it (the values joined, split at commas,
// blanks trimmed, empty elements skipped), and no Content-Length comes with them. The server's
// reading must agree, and a coding it names as unknown must be one the fields hold.
bool transferCodingsRead(const http::request<http::empty_body>& req) {
  std::vector<std::string_view> fields;
  std::string joined;
  for (auto range = req.equal_range(http::field::transfer_encoding); range.first != range.second;
       ++range.first) {
    fields.emplace_back(range.first->value().data(), range.first->value().size());
    joined.append(fields.back()).append(",");
  }
  if (fields.empty()) return true;
  std::vector<std::string> elements;
  for (size_t start = 0, comma; (comma = joined.find(',', start)) != std::string::npos;
       start = comma + 1) {
    std::string element = joined.substr(start, comma - start);
    while (!element.empty() && (element.back() == ' ' || element.back() == '\t'))
      element.pop_back();
    while (!element.empty() && (element[0] == ' ' || element[0] == '\t')) element.erase(0, 1);
    for (char& c : element) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!element.empty()) elements.push_back(element);
  }
  const bool plain = elements.size() == 1 && elements[0] == "chunked";
  const cli::TransferCodings read = cli::ReadTransferCodings(fields);
  Check((read.verdict == cli::TransferCodings::Verdict::Chunked) == plain,
        "ReadTransferCodings and a plain reading disagree on " + joined);
  if (read.verdict == cli::TransferCodings::Verdict::NotImplemented) {
    Check(!read.unknown.empty() && joined.find(read.unknown) != std::string::npos,
          "an unknown coding the fields do not hold");
  }
  return plain && req.find(http::field::content_length) == req.end();
}

// Requests one after the other out of `bytes`, as a connection reads them, each answered.
void readRequests(std::string_view bytes) {
  while (!bytes.empty()) {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(cli::kHeaderLimit));
    boost::beast::error_code ec;
    const size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    bytes.remove_prefix(used);
    if (ec || !parser.is_header_done()) return;  // the connection answers 400 or 431 and closes
    const auto& req = parser.get();
    if (!transferCodingsRead(req)) return;  // the connection answers 400 or 501 and closes
    if (!parser.is_done()) return;
    const cli::Method method = req.method() == http::verb::get    ? cli::Method::Get
                               : req.method() == http::verb::head ? cli::Method::Head
                                                                  : cli::Method::Other;
    const auto joined = [&req](http::field name) {
      std::string value;
      for (auto range = req.equal_range(name); range.first != range.second; ++range.first) {
        if (!value.empty()) value += ", ";
        value += std::string_view(range.first->value().data(), range.first->value().size());
      }
      return value;
    };
    answer(method, std::string_view(req.target().data(), req.target().size()),
           joined(http::field::if_none_match), joined(http::field::accept));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quiltmark::fuzz::Bytes in(data, size);
  const uint8_t mode = in.Byte();
  if (mode % 2 == 0) {
    readRequests(in.Rest());
    return 0;
  }
  // A target of any bytes, as no parser would pass it, and a query's pairs read plainly.
  const auto method = static_cast<cli::Method>((mode >> 1) % 3);
  const std::string ifNoneMatch = in.ShortText(64);
  const std::string_view target = in.Rest();
  const auto parts = cli::SplitTarget(target);
  const auto read = targetOf(target);
  Check(parts.has_value() == read.has_value(),
        "SplitTarget and a plain reading disagree on the form");
  if (parts) {
    Check(parts->path == read->path && parts->query == read->query,
          "SplitTarget finds another path or query");
    const auto query = cli::ParseQuery(parts->query);
    const auto plain = pairsOf(parts->query);
    Check(query.has_value() == plain.has_value(), "ParseQuery and a plain reading disagree");
    if (query) {
      Check(query->size() == plain->size(), "ParseQuery finds another number of pairs");
      for (size_t i = 0; i < query->size(); ++i) {
        Check((*query)[i].name == (*plain)[i].name && (*query)[i].value == (*plain)[i].value,
              "ParseQuery reads another pair");
      }
    }
  }
  answer(method, target, ifNoneMatch);
  return 0;
}
