// What the server answers, without sockets: routes, icons with their caching headers, the
// cache in front of rendering, and error bodies.
#include "tool/serve/serve_handler.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <nlohmann/json.hpp>

#include "tool/app/option_table.hpp"
#include "tool/serve/serve_process.hpp"

namespace quiltmark::cli {
namespace {

using testing::LibraryOutput;
using testing::LibraryWebP;

std::string typeOf(Format format) {
  switch (format) {
    case Format::PNG:
      return "image/png";
    case Format::WEBP:
      return "image/webp";
    case Format::SVG:
      break;
  }
  return "image/svg+xml";
}

// The library's bytes of the value in the format, with the handler's default settings.
std::string libraryBytes(const std::string& value, Format format,
                         std::optional<int> quality = std::nullopt) {
  return format == Format::WEBP ? LibraryWebP(value, 64, quality)
                                : LibraryOutput(value, 64, format == Format::PNG);
}

class ServeHandler : public ::testing::Test {
 protected:
  static ConfigLoader base() {
    ConfigLoader loader = LoaderWithDefaults();
    loader.SetFlag("size", Value::Int(64));
    return loader;
  }
  static std::string errorOf(const Reply& r) {
    return nlohmann::json::parse(std::string(r.Body())).at("error").get<std::string>();
  }
  uint64_t metric(const std::string& sample) {
    return static_cast<uint64_t>(testing::MetricValue(shared.metrics.Render(shared.cache), sample));
  }

  ServeShared shared{base(), IconLimits{256, 100}, true, 1 << 20, 1, "<!doctype html>page"};
  Handler handler{shared, shared.metrics.Thread(0)};
};

TEST_F(ServeHandler, AnswersAnIconWithTheLibrarysBytesAndCachingHeaders) {
  const Reply svg = handler.Handle(Method::Get, "/v1/alice%40example.com.svg", "");
  EXPECT_EQ(svg.status, 200u);
  EXPECT_EQ(svg.route, Route::Icon);
  EXPECT_EQ(svg.contentType, "image/svg+xml");
  EXPECT_EQ(svg.cacheControl, "public, max-age=31536000, immutable");
  EXPECT_EQ(svg.contentSecurityPolicy, "default-src 'none'; style-src 'unsafe-inline'");
  EXPECT_TRUE(svg.cors);
  EXPECT_EQ(svg.Body(), LibraryOutput("alice@example.com", 64, false));
  ASSERT_TRUE(svg.icon);
  EXPECT_EQ(svg.icon->etag.size(), 42u);

  const Reply png = handler.Handle(Method::Head, "/v1/alice%40example.com.png?size=32", "");
  EXPECT_EQ(png.status, 200u);
  EXPECT_EQ(png.contentType, "image/png");
  EXPECT_TRUE(png.contentSecurityPolicy.empty());
  EXPECT_EQ(png.Body(), LibraryOutput("alice@example.com", 32, true));
  EXPECT_NE(png.icon->etag, svg.icon->etag);

  // Without an extension: the format parameter, or the default format.
  EXPECT_EQ(handler.Handle(Method::Get, "/v1/alice%40example.com?format=png&size=32", "").Body(),
            png.Body());
  EXPECT_EQ(handler.Handle(Method::Get, "/v1/alice%40example.com", "").Body(), svg.Body());
}

// The extension is matched whatever its case and before decoding; the extension of a format
// that is not served is refused, and any other suffix stays part of the value.
TEST_F(ServeHandler, ReadsTheExtensionOfThePath) {
  struct Case {
    std::string target;
    std::string value;  // the icon's value, or empty for a refusal
    Format format = Format::SVG;
    std::string error = {};
  };
  const std::vector<Case> cases = {
      {"/v1/alice.SVG", "alice"},
      {"/v1/alice.Png", "alice", Format::PNG},
      {"/v1/alice.WebP", "alice", Format::WEBP},
      {"/v1/alice.svg.png", "alice.svg", Format::PNG},
      {"/v1/alice.jpg.svg", "alice.jpg"},
      {"/v1/a%2Epng", "a.png"},  // an escaped dot is part of the value
      {"/v1/a%2Ejpg", "a.jpg"},
      {"/v1/alice.txt", "alice.txt"},
      {"/v1/alice.", "alice."},
      {"/v1/jpg", "jpg"},
      {"/v1/alice.jpg", "", Format::SVG,
       R"(unsupported format "jpg": use .svg, .png, .webp or .json)"},
      {"/v1/alice.JPEG", "", Format::SVG,
       R"(unsupported format "JPEG": use .svg, .png, .webp or .json)"},
      {"/v1/.gif", "", Format::SVG, R"(unsupported format "gif": use .svg, .png, .webp or .json)"},
      {"/v1/alice.ico?size=32", "", Format::SVG,
       R"(unsupported format "ico": use .svg, .png, .webp or .json)"},
      {"/v1/alice.avif", "", Format::SVG,
       R"(unsupported format "avif": use .svg, .png, .webp or .json)"},
      {"/v1/alice.bmp", "", Format::SVG,
       R"(unsupported format "bmp": use .svg, .png, .webp or .json)"},
      {"/v1/alice.tiff", "", Format::SVG,
       R"(unsupported format "tiff": use .svg, .png, .webp or .json)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Reply r = handler.Handle(Method::Get, c.target, "");
    if (c.value.empty()) {
      EXPECT_EQ(r.status, 400u);
      EXPECT_EQ(r.cacheControl, "no-store");
      EXPECT_EQ(errorOf(r), c.error);
      continue;
    }
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.contentType, typeOf(c.format));
    EXPECT_EQ(r.Body(), libraryBytes(c.value, c.format));
  }
  EXPECT_EQ(shared.cache.CurrentUsage().entries, 10u);  // nothing kept of the refusals
}

// Every spelling of one icon is one cache entry under one tag, with the bytes of its settings.
TEST_F(ServeHandler, EverySpellingOfAnIconIsOneEntry) {
  const std::vector<std::vector<std::string>> groups = {
      {"/v1/bob.svg", "/v1/bob.SVG", "/v1/b%6Fb.svg", "/v1/bob?format=svg", "/v1/bob",
       "/v1/bob.svg?size=64&png-supersampling=3"},
      {"/v1/bob.png?bg-color=%23FFF", "/v1/bob.png?bg-color=fff", "/v1/bob.png?bg-color=FFFFFF",
       "/v1/bob?bg-color=%23ffffff&format=png&padding=0.080"},
  };
  Config white = DefaultConfig();
  white.BackgroundColor = "#ffffff";
  const std::vector<std::string> bodies = {LibraryOutput("bob", 64, false),
                                           LibraryOutput("bob", 64, true, white)};
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const Reply first = handler.Handle(Method::Get, groups[g].front(), "");
    ASSERT_EQ(first.status, 200u) << errorOf(first);
    EXPECT_EQ(first.Body(), bodies[g]);
    for (const std::string& target : groups[g]) {
      const Reply r = handler.Handle(Method::Get, target, "");
      EXPECT_EQ(r.icon, first.icon) << target;
    }
  }
  EXPECT_EQ(metric("quiltmark_cache_misses_total"), 2u);
  EXPECT_EQ(metric("quiltmark_cache_entries"), 2u);
}

TEST_F(ServeHandler, AnswersWebPLosslessOrAtTheQualityAsked) {
  const Reply lossless = handler.Handle(Method::Get, "/v1/dora.webp", "");
  ASSERT_EQ(lossless.status, 200u) << errorOf(lossless);
  EXPECT_EQ(lossless.contentType, "image/webp");
  EXPECT_TRUE(lossless.contentSecurityPolicy.empty());
  EXPECT_FALSE(lossless.varyAccept);
  EXPECT_EQ(lossless.Body(), libraryBytes("dora", Format::WEBP));
  const Reply lossy = handler.Handle(Method::Get, "/v1/dora.webp?webp-quality=50", "");
  ASSERT_EQ(lossy.status, 200u) << errorOf(lossy);
  EXPECT_EQ(lossy.Body(), libraryBytes("dora", Format::WEBP, 50));
  EXPECT_NE(lossy.Body(), lossless.Body());
  EXPECT_NE(lossy.icon->etag, lossless.icon->etag);
  // Another format takes the quality, checked, and draws as without it: one entry, one tag.
  const Reply png = handler.Handle(Method::Get, "/v1/dora.png", "");
  EXPECT_EQ(handler.Handle(Method::Get, "/v1/dora.png?webp-quality=50", "").icon, png.icon);
  EXPECT_EQ(handler.Handle(Method::Head, "/v1/dora.webp", "").icon, lossless.icon);
  EXPECT_EQ(metric("quiltmark_cache_misses_total"), 3u);
  EXPECT_EQ(metric("quiltmark_cache_hits_total"), 2u);
}

// With format=auto (or a server that chooses by default), the Accept header picks WebP or
// PNG, and the answer says it varies with it; a format named any other way does not vary.
TEST_F(ServeHandler, ChoosesByAcceptOnlyWhereAskedAndSaysSo) {
  ServeShared autoShared{base(), IconLimits{256, 100}, true, 1 << 20, 1, "", true};
  Handler byDefault{autoShared, autoShared.metrics.Thread(0)};
  const std::string chrome = "image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8";
  struct Case {
    bool serverChooses;
    std::string target, accept;
    Format format;
    bool varies;
  };
  const std::vector<Case> cases = {
      {false, "/v1/eve?format=auto", chrome, Format::WEBP, true},
      {false, "/v1/eve?format=auto", "image/WEBP", Format::WEBP, true},
      {false, "/v1/eve?format=auto", "image/webp;q=0", Format::PNG, true},
      {false, "/v1/eve?format=auto", "image/*", Format::PNG, true},
      {false, "/v1/eve?format=auto", "", Format::PNG, true},
      {false, "/v1/eve?format=auto", "text/html, image/png;q=0.9, image/webp;q=0.5", Format::WEBP,
       true},
      {false, "/v1/eve?format=svg&format=auto", chrome, Format::WEBP, true},  // the last counts
      {false, "/v1/eve?format=auto&format=svg", chrome, Format::SVG, false},
      {false, "/v1/eve", chrome, Format::SVG, false},  // the server's default format
      {false, "/v1/eve.png", chrome, Format::PNG, false},
      {false, "/v1/eve?format=png", chrome, Format::PNG, false},
      {true, "/v1/eve", chrome, Format::WEBP, true},
      {true, "/v1/eve", "", Format::PNG, true},
      {true, "/v1/eve?format=svg", chrome, Format::SVG, false},
      {true, "/v1/eve.webp", "", Format::WEBP, false},
      {true, "/v1/eve.svg", chrome, Format::SVG, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " with " + c.accept);
    Handler& h = c.serverChooses ? byDefault : handler;
    const Reply r = h.Handle(Method::Get, c.target, "", c.accept);
    ASSERT_EQ(r.status, 200u) << errorOf(r);
    EXPECT_EQ(r.contentType, typeOf(c.format));
    EXPECT_EQ(r.varyAccept, c.varies);
    EXPECT_EQ(r.Body(), libraryBytes("eve", c.format));
  }
  const Reply clash = handler.Handle(Method::Get, "/v1/eve.png?format=auto", "", chrome);
  EXPECT_EQ(clash.status, 400u);
  EXPECT_EQ(errorOf(clash), R"(parameter "format" is "auto" but the path asks for "png")");
}

// Each variant of a URL that follows Accept has the tag and cache entry of its bytes: those of
// the explicit URL of that format.
TEST_F(ServeHandler, EachVariantHasTheTagOfItsBytes) {
  const Reply webp = handler.Handle(Method::Get, "/v1/finn?format=auto", "", "image/webp");
  const Reply png = handler.Handle(Method::Get, "/v1/finn?format=auto", "", "image/png");
  ASSERT_EQ(webp.status, 200u);
  ASSERT_EQ(png.status, 200u);
  EXPECT_NE(webp.icon->etag, png.icon->etag);
  EXPECT_EQ(handler.Handle(Method::Get, "/v1/finn.webp", "").icon, webp.icon);
  EXPECT_EQ(handler.Handle(Method::Get, "/v1/finn.png", "").icon, png.icon);
  EXPECT_EQ(metric("quiltmark_cache_entries"), 2u);

  // A client revalidating its variant gets 304, still with Vary; the other variant's tag is
  // not its own.
  const Reply same =
      handler.Handle(Method::Get, "/v1/finn?format=auto", webp.icon->etag, "image/webp");
  EXPECT_EQ(same.status, 304u);
  EXPECT_TRUE(same.varyAccept);
  const Reply other = handler.Handle(Method::Get, "/v1/finn?format=auto", webp.icon->etag, "");
  EXPECT_EQ(other.status, 200u);
  EXPECT_EQ(other.icon, png.icon);
}

TEST_F(ServeHandler, AnswersIfNoneMatchWithNotModifiedWhetherCachedOrNot) {
  const Reply first = handler.Handle(Method::Get, "/v1/bob.svg", "");
  const std::string tag = first.icon->etag;
  const Reply hit = handler.Handle(Method::Get, "/v1/bob.svg", "\"other\", " + tag);
  EXPECT_EQ(hit.status, 304u);
  EXPECT_EQ(hit.icon->etag, tag);
  EXPECT_EQ(hit.cacheControl, "public, max-age=31536000, immutable");
  EXPECT_TRUE(hit.contentType.empty());

  // Another server, which has not made the icon, needs no rendering for it either.
  ServeShared fresh{base(), IconLimits{256, 100}, true, 1 << 20, 1, ""};
  Handler other{fresh, fresh.metrics.Thread(0)};
  const Reply miss = other.Handle(Method::Get, "/v1/bob.svg?size=64", "W/" + tag);
  EXPECT_EQ(miss.status, 304u);
  EXPECT_TRUE(miss.Body().empty());
  EXPECT_EQ(fresh.cache.CurrentUsage().entries, 0u);
  EXPECT_EQ(other.Handle(Method::Get, "/v1/bob.svg?size=64", "\"stale\"").status, 200u);
}

TEST_F(ServeHandler, AHotIconIsALookUp) {
  handler.Handle(Method::Get, "/v1/carol.png", "");
  EXPECT_EQ(metric("quiltmark_cache_misses_total"), 1u);
  const Reply again = handler.Handle(Method::Get, "/v1/carol.png", "");
  const Reply third = handler.Handle(Method::Head, "/v1/carol.png", "");
  EXPECT_EQ(metric("quiltmark_cache_hits_total"), 2u);
  EXPECT_EQ(again.icon, third.icon);  // the very bytes kept, not a copy
  EXPECT_EQ(metric("quiltmark_cache_entries"), 1u);
  // Refusals are not kept.
  EXPECT_EQ(handler.Handle(Method::Get, "/v1/carol.png?size=257", "").status, 400u);
  EXPECT_EQ(handler.Handle(Method::Get, "/v1/carol.png?size=257", "").status, 400u);
  EXPECT_EQ(metric("quiltmark_cache_misses_total"), 3u);
  EXPECT_EQ(metric("quiltmark_cache_entries"), 1u);
}

// The memo of resolved settings counts at least what its entries take on the heap (glibc's
// count of the bytes in use), and not much more. Measured past a warm-up that fills what a
// thread keeps for drawing whatever the settings, with no response cache to grow beside it.
TEST(ServeHandlerMemory, TheSettingsMemoCountsWhatItTakes) {
  if (QUILTMARK_SANITIZED) GTEST_SKIP() << "the sanitizers' allocator keeps no glibc counts";
  ServeShared shared{WithServeDefaults(LoaderWithDefaults()), IconLimits{}, true, 0, 1, ""};
  Handler handler{shared, shared.metrics.Thread(0)};
  auto request = [&](int query, int value) {
    std::string target = std::to_string(query);
    target.insert(0, "/v1/m" + std::to_string(value) + ".png?size=16&padding=0.0");
    ASSERT_EQ(handler.Handle(Method::Get, target, "").status, 200u) << target;
  };
  for (int v = 0; v < 300; ++v) request(0, v);
  auto memo = [&] {
    return testing::MetricValue(shared.metrics.Render(shared.cache), "quiltmark_settings_memo_bytes");
  };
  const double memoBefore = memo();
  const std::size_t before = mallinfo2().uordblks;
  // 63 more queries fill the memo (64) without emptying it; 12 values fill each model cache.
  for (int q = 1; q < 64; ++q) {
    for (int v = 0; v < 12; ++v) request(q, v);
  }
  const double used = static_cast<double>(mallinfo2().uordblks - before);
  const double counted = memo() - memoBefore;
  EXPECT_GE(counted, used);
  EXPECT_LE(counted, used * 1.25);
}

TEST_F(ServeHandler, RefusesBadRequestsWithJsonErrors) {
  struct Case {
    Method method;
    std::string target;
    unsigned status;
    std::string error;
  };
  const std::string tooLong(101, 'x');
  const std::vector<Case> cases = {
      {Method::Get, "/v1/a%zz.svg", 400, "invalid percent-encoding in the value"},
      {Method::Get, "/v1/a%00b.svg", 400, "the value contains a NUL byte"},
      {Method::Get, "/v1/.svg", 400, "quiltmark: invalid input for input: cannot be empty (got: )"},
      {Method::Get, "/v1/" + tooLong + ".svg", 400,
       "quiltmark: InputLength of 101 exceeds configured limit of 100"},
      {Method::Get, "/v1/a.png?size=257", 400,
       "quiltmark: IconSize of 257 exceeds configured limit of 256"},
      {Method::Get, "/v1/a.webp?size=257", 400,
       "quiltmark: IconSize of 257 exceeds configured limit of 256"},
      {Method::Get, "/v1/a.webp?webp-quality=101", 400,
       "webp-quality must be between 1 and 100, got 101"},
      {Method::Get, "/v1/a.png?webp-quality=0", 400,
       "webp-quality must be between 1 and 100, got 0"},
      {Method::Get, "/v1/a.svg?size=4097", 400,
       "quiltmark: IconSize of 4097 exceeds configured limit of 4096"},
      {Method::Get, "/v1/a.svg?size=x", 400,
       R"(invalid value "x" for parameter "size": not an integer)"},
      {Method::Get, "/v1/a.svg?size=%", 400, "invalid query: invalid percent-encoding"},
      {Method::Get, "/v1/a/b.svg", 404, "not found"},
      {Method::Get, "/v2/a.svg", 404, "not found"},
      {Method::Get, "/v1", 404, "not found"},
      {Method::Get, "/metrics/", 404, "not found"},
      {Method::Other, "/v1/a.svg", 405, "method not allowed"},
      {Method::Other, "/", 405, "method not allowed"},
      {Method::Get, "x?y=z://h/metrics", 400, "malformed request target"},
      {Method::Get, "/metrics#x", 400, "malformed request target"},
      {Method::Other, "*", 400, "malformed request target"},
  };
  for (const auto& c : cases) {
    const Reply r = handler.Handle(c.method, c.target, "");
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.contentType, "application/json") << c.target;
    EXPECT_EQ(r.cacheControl, "no-store") << c.target;
    EXPECT_EQ(errorOf(r), c.error) << c.target;
    EXPECT_EQ(r.allow, c.status == 405) << c.target;
  }
  // A value refused for its complexity (here, with the table's default limit): found by
  // search, since it depends on the hash. The parameter lifts the check for one request.
  for (int i = 0;; ++i) {
    ASSERT_LT(i, 5000) << "no value over the complexity limit found";
    std::string value = "c";
    value += std::to_string(i);
    const std::string target = "/v1/" + value + ".svg";
    const Reply r = handler.Handle(Method::Get, target, "");
    if (r.status == 200) continue;
    EXPECT_EQ(r.status, 400u);
    EXPECT_TRUE(errorOf(r).starts_with("quiltmark: complexity score of ")) << errorOf(r);
    const Reply lifted = handler.Handle(Method::Get, target + "?max-complexity=-1", "");
    EXPECT_EQ(lifted.status, 200u);
    Config noCheck = DefaultConfig();
    noCheck.MaxComplexity = -1;
    EXPECT_EQ(lifted.Body(), LibraryOutput(value, 64, false, noCheck));
    // An answer made without the check does not answer a request with it.
    EXPECT_EQ(handler.Handle(Method::Get, target + "?max-complexity=0", "").status, 400u);
    break;
  }
}

TEST_F(ServeHandler, NeverEchoesAValueAsMarkup) {
  const Reply r = handler.Handle(Method::Get, "/v1/x.svg?bg-color=%3Cscript%3E", "");
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(r.Body().find('<'), std::string_view::npos);
  EXPECT_NE(r.Body().find("\\u003cscript\\u003e"), std::string_view::npos);
  EXPECT_NE(errorOf(r).find("(got: <script>)"), std::string::npos);
}

TEST_F(ServeHandler, ServesTheOtherRoutes) {
  const Reply page = handler.Handle(Method::Get, "/", "");
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.route, Route::Playground);
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(page.Body(), "<!doctype html>page");
  EXPECT_NE(page.contentSecurityPolicy.find("default-src 'none'"), std::string_view::npos);

  EXPECT_EQ(handler.Handle(Method::Get, "/healthz", "").status, 200u);
  EXPECT_EQ(handler.Handle(Method::Head, "/readyz", "").status, 200u);
  shared.draining = true;
  EXPECT_EQ(handler.Handle(Method::Get, "/readyz", "").status, 503u);
  EXPECT_EQ(handler.Handle(Method::Get, "/healthz", "").status, 200u);

  const Reply metrics = handler.Handle(Method::Get, "/metrics", "");
  EXPECT_EQ(metrics.route, Route::Metrics);
  EXPECT_EQ(metrics.contentType, "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_NE(metrics.Body().find("# TYPE quiltmark_http_requests_total counter"),
            std::string_view::npos);
}

}  // namespace
}  // namespace quiltmark::cli
