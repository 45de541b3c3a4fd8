// The server's answer to any request target and If-None-Match field, the part of serve that
// reads what clients send: never a fault of ours (500), every error a small JSON body with
// no markup byte, every icon answered alike with and without the response cache in front,
// and its own tag answered 304. The target's percent-decoding reads back what it wrote.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "cli/option_table.hpp"
#include "cli/serve_handler.hpp"
#include "cli/serve_text.hpp"
#include "fuzz_support.hpp"

namespace {

using quiltmark::fuzz::Check;
namespace cli = quiltmark::cli;

cli::ConfigLoader baseLoader() {
  cli::ConfigLoader loader = cli::LoaderWithDefaults();
  loader.SetEnvLookup([](const std::string&) { return std::nullopt; });
  return loader;
}

// Small PNG sizes keep a run fast; SVG goes up to the library's limit as in the server.
const cli::IconLimits kLimits{64, 256};

struct Server {
  explicit Server(size_t cacheBytes) : shared(baseLoader(), kLimits, true, cacheBytes, 1, "page") {}
  cli::ServeShared shared;
  cli::Handler handler{shared, shared.metrics.Thread(0)};
};

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether every '%' of the text starts a %XX escape.
bool escapesWellFormed(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
    i += 2;
  }
  return true;
}

std::string percentEncodeAll(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

void checkDecoding(std::string_view text) {
  for (const bool plus : {false, true}) {
    const auto decoded = cli::PercentDecode(text, plus);
    Check(decoded.has_value() == escapesWellFormed(text),
          "PercentDecode disagrees with the escape pattern");
    if (!decoded) continue;
    const auto again = cli::PercentDecode(percentEncodeAll(*decoded), plus);
    Check(again.has_value() && *again == *decoded, "decoding an encoding changed the bytes");
  }
}

void checkReply(const cli::Reply& r, cli::Method method) {
  Check(r.status == 200 || r.status == 304 || r.status == 400 || r.status == 404 || r.status == 405,
        "an answer other than 200, 304, 400, 404 or 405");
  Check((r.status == 405) == (method == cli::Method::Other), "405 is for other methods only");
  if (r.contentType == "application/json") {
    const std::string_view body = r.Body();
    Check(body.find_first_of("<>&") == std::string_view::npos, "markup in an error body");
    const auto json = nlohmann::json::parse(body, nullptr, false);
    Check(json.is_object() && json.size() == 1 && json.contains("error") &&
              json["error"].is_string() && !json["error"].get<std::string>().empty(),
          "an error body that is not {\"error\": \"...\"}");
  }
  if (r.icon) {
    Check(r.route == cli::Route::Icon, "an icon outside the icon route");
    Check(r.icon->etag.size() == 42 && r.icon->etag.front() == '"' && r.icon->etag.back() == '"',
          "an entity tag that is not a quoted hash");
    if (r.status == 200) {
      Check(!r.icon->body.empty(), "an icon without bytes");
      Check(r.contentType == (r.icon->png ? "image/png" : "image/svg+xml"),
            "the content type does not follow the format");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Server cached(1 << 20);
  static Server uncached(0);  // keeps nothing: every icon is drawn again

  quiltmark::fuzz::Bytes in(data, size);
  const uint8_t m = in.Byte();
  const cli::Method method = m % 8 == 7   ? cli::Method::Other
                             : m % 8 == 6 ? cli::Method::Head
                                          : cli::Method::Get;
  const std::string ifNoneMatch = in.ShortText(100);
  const std::string target(in.Rest());

  checkDecoding(target);

  const cli::Reply first = cached.handler.Handle(method, target, ifNoneMatch);
  checkReply(first, method);
  const cli::Reply again = cached.handler.Handle(method, target, ifNoneMatch);
  const cli::Reply fresh = uncached.handler.Handle(method, target, ifNoneMatch);
  for (const cli::Reply* other : {&again, &fresh}) {
    checkReply(*other, method);
    Check(other->status == first.status, "the status changed between two asks");
    // A 304 sends no body, whatever its entry holds.
    if (first.route == cli::Route::Icon && first.status != 304) {
      Check(other->Body() == first.Body(), "the answer changed between two asks");
    }
    Check((other->icon == nullptr) == (first.icon == nullptr), "an icon in one answer only");
    if (first.icon) Check(other->icon->etag == first.icon->etag, "the entity tag changed");
  }

  if (first.icon && first.status == 200) {
    for (const std::string& known : {first.icon->etag, "W/" + first.icon->etag, std::string("*")}) {
      const cli::Reply notModified = cached.handler.Handle(method, target, known);
      checkReply(notModified, method);
      Check(notModified.status == 304, "the icon's own tag is not answered 304");
      Check(notModified.icon && notModified.icon->etag == first.icon->etag,
            "a 304 with another tag");
    }
  }
  return 0;
}
