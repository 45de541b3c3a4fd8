// The facts of an icon over HTTP: /v1/<value>.json, with the settings of the request, cached,
// tagged and compressed like the SVG.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/facts_json.hpp"
#include "tool/app/option_table.hpp"
#include "tool/serve/content_coding.hpp"
#include "tool/serve/serve_handler.hpp"

namespace quiltmark::cli {
namespace {

class ServeFacts : public ::testing::Test {
 protected:
  static ConfigLoader base() {
    ConfigLoader loader = LoaderWithDefaults();
    loader.SetFlag("size", Value::Int(64));
    return loader;
  }
  Reply get(std::string_view target, std::string_view tags = {}, std::string_view codings = {}) {
    return handler.Handle(Method::Get, target, tags, {}, codings);
  }

  ServeShared shared{base(), IconLimits{256, 100}, true, 1 << 20, 1, "page", true};
  Handler handler{shared, shared.metrics.Thread(0)};
};

TEST_F(ServeFacts, AnswersTheFactsOfTheRequestsSettings) {
  const Reply r = get("/v1/alice%40example.com.JSON?size=32&hue-restrictions=120&bg-color=fff");
  ASSERT_EQ(r.status, 200u) << r.Body();
  EXPECT_EQ(r.contentType, "application/json");
  EXPECT_EQ(r.cacheControl, "public, max-age=31536000, immutable");
  EXPECT_TRUE(r.contentSecurityPolicy.empty());
  EXPECT_TRUE(r.cors);
  // The facts do not depend on the format: they never vary by Accept, even under
  // --auto-format, as this server runs.
  EXPECT_FALSE(r.varyAccept);
  EXPECT_TRUE(r.varyAcceptEncoding);

  Config config = DefaultConfig();
  config.HueRestrictions = {120};
  config.BackgroundColor = "#fff";
  const auto json = nlohmann::json::parse(std::string(r.Body()));
  quiltmark::testing::ExpectJsonOfFacts(
      json, quiltmark::testing::LibraryFacts("alice@example.com", 32, config));
  EXPECT_EQ(json.at("settings").at("hue-restrictions"), nlohmann::json::array({120}));

  // Its own tag, apart from the picture's; refusals as for the picture.
  const Reply svg = get("/v1/alice%40example.com.svg?size=32&hue-restrictions=120&bg-color=fff");
  EXPECT_NE(svg.icon->etag, r.icon->etag);
  EXPECT_NE(svg.Body(), r.Body());
  const Reply refused = get("/v1/alice.json?size=0");
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(refused.cacheControl, "no-store");
}

TEST_F(ServeFacts, AreCachedTaggedAndCompressedLikeText) {
  const std::string target = "/v1/bob.json";
  const Reply plain = get(target);
  ASSERT_EQ(plain.status, 200u);
  EXPECT_EQ(get(target, plain.icon->etag).status, 304u);
  const Reply br = get(target, {}, "br");
  ASSERT_EQ(br.icon->coding, ContentCoding::Brotli);
  EXPECT_EQ(br.contentType, "application/json");
  EXPECT_EQ(br.icon->etag, CodedETag(plain.icon->etag, ContentCoding::Brotli));
  EXPECT_LT(br.Body().size(), plain.Body().size());
  const Reply notModified = get(target, br.icon->etag, "br");
  EXPECT_EQ(notModified.status, 304u);
  EXPECT_TRUE(notModified.varyAcceptEncoding);
  // The JSON and its Brotli form, beside nothing else.
  EXPECT_EQ(shared.cache.CurrentUsage().entries, 2u);
}

}  // namespace
}  // namespace quiltmark::cli
