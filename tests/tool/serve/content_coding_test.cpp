// Compressed text answers: each coding decodes to the identity bytes, has its own entity tag
// and cache entry, and every form says that it varies; images are never compressed.
#include "tool/serve/content_coding.hpp"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "tool/app/option_table.hpp"
#include "tool/serve/serve_handler.hpp"
#include "tool/serve/serve_process.hpp"

namespace quiltmark::cli {
namespace {

namespace http = boost::beast::http;
using testing::LibraryOutput;

// What a client's decoder makes of a body; empty when the body does not decode whole.
std::string decode(std::string_view body, ContentCoding coding) {
  if (coding == ContentCoding::Brotli) {
    std::string out(1 << 20, '\0');
    std::size_t size = out.size();
    if (BrotliDecoderDecompress(body.size(), reinterpret_cast<const uint8_t*>(body.data()), &size,
                                reinterpret_cast<uint8_t*>(out.data())) !=
        BROTLI_DECODER_RESULT_SUCCESS) {
      return {};
    }
    out.resize(size);
    return out;
  }
  if (coding == ContentCoding::Gzip) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return {};  // gzip wrapper only
    std::string out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    out.resize(z.total_out);
    inflateEnd(&z);
    return whole ? out : std::string();
  }
  return std::string(body);
}

TEST(Compress, DecodesToTheBytesGivenAtAnySize) {
  const std::string svg = LibraryOutput("alice@example.com", 64, false);
  const std::vector<std::string> bodies = {"", "x", svg, svg + svg + svg,
                                           std::string(300000, 'a') + svg};
  for (const ContentCoding coding : {ContentCoding::Gzip, ContentCoding::Brotli}) {
    for (const std::string& body : bodies) {
      auto coded = Compress(body, coding);
      ASSERT_TRUE(coded) << coded.error().Message();
      EXPECT_EQ(decode(*coded, coding), body) << CodingName(coding) << " " << body.size();
    }
    // Text of this kind shrinks several-fold.
    EXPECT_LT(Compress(svg, coding)->size() * 2, svg.size()) << CodingName(coding);
  }
  EXPECT_EQ(*Compress(svg, ContentCoding::Identity), svg);
}

TEST(CodedETag, AddsTheCodingInsideTheQuotes) {
  // The encoder's version is part of the tag: another zlib or Brotli may give other bytes.
  EXPECT_EQ(CodedETag("\"abc\"", ContentCoding::Brotli),
            "\"abc-br-" + CoderVersion(ContentCoding::Brotli) + "\"");
  EXPECT_EQ(CodedETag("\"abc\"", ContentCoding::Gzip),
            "\"abc-gzip-" + std::string(zlibVersion()) + "\"");
  // Brotli packs its version in one number; the tag spells it as its releases are named.
  const std::string& br = CoderVersion(ContentCoding::Brotli);
  EXPECT_EQ(std::count(br.begin(), br.end(), '.'), 2) << br;
  EXPECT_TRUE(!br.empty() && br.front() >= '1' && br.front() <= '9') << br;
  EXPECT_EQ(CodedETag("\"abc\"", ContentCoding::Identity), "\"abc\"");
}

class ServeCompression : public ::testing::Test {
 protected:
  static ConfigLoader base() {
    ConfigLoader loader = LoaderWithDefaults();
    loader.SetFlag("size", Value::Int(64));
    return loader;
  }
  Reply get(std::string_view target, std::string_view codings, std::string_view tags = {}) {
    return handler.Handle(Method::Get, target, tags, {}, codings);
  }

  ServeShared shared{base(), IconLimits{256, 100}, true, 1 << 20, 1, "page"};
  Handler handler{shared, shared.metrics.Thread(0)};
};

TEST_F(ServeCompression, EachCodingDecodesToTheIdentityBytesUnderItsOwnTag) {
  const std::string target = "/v1/alice%40example.com.svg";
  const Reply plain = get(target, "");
  ASSERT_EQ(plain.status, 200u);
  EXPECT_EQ(plain.Body(), LibraryOutput("alice@example.com", 64, false));
  EXPECT_EQ(plain.icon->coding, ContentCoding::Identity);
  EXPECT_TRUE(plain.varyAcceptEncoding);

  struct Case {
    std::string field;
    ContentCoding coding;
  };
  const std::vector<Case> cases = {
      {"gzip", ContentCoding::Gzip},
      {"gzip, deflate, br", ContentCoding::Brotli},
      {"br;q=0, gzip", ContentCoding::Gzip},
      {"zstd", ContentCoding::Identity},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const Reply r = get(target, c.field);
    ASSERT_EQ(r.status, 200u);
    EXPECT_EQ(r.icon->coding, c.coding);
    EXPECT_EQ(r.contentType, "image/svg+xml");
    EXPECT_TRUE(r.varyAcceptEncoding);
    EXPECT_EQ(decode(r.Body(), c.coding), plain.Body());
    EXPECT_EQ(r.icon->etag, CodedETag(plain.icon->etag, c.coding));
  }
  // One entry per coding, each made once: the second round is all hits.
  EXPECT_EQ(shared.cache.CurrentUsage().entries, 3u);
  const std::string before(handler.Handle(Method::Get, "/metrics", "").Body());
  for (const auto& c : cases) EXPECT_EQ(get(target, c.field).icon->coding, c.coding);
  EXPECT_EQ(shared.cache.CurrentUsage().entries, 3u);
  const std::string after(handler.Handle(Method::Get, "/metrics", "").Body());
  EXPECT_EQ(testing::MetricValue(after, "quiltmark_cache_misses_total"),
            testing::MetricValue(before, "quiltmark_cache_misses_total"));
}

// The tag of the coding asked for revalidates; another coding's tag does not, since its bytes
// are not the ones that would be sent.
TEST_F(ServeCompression, RevalidatesByTheTagOfTheCodingAsked) {
  const std::string target = "/v1/bob.svg";
  const std::string plainTag = get(target, "").icon->etag;
  const std::string brTag = CodedETag(plainTag, ContentCoding::Brotli);
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "not cached");
    if (cached) {
      ASSERT_EQ(get(target, "br").status, 200u);
    }
    const Reply hit = get(target, "br", brTag);
    EXPECT_EQ(hit.status, 304u);
    EXPECT_EQ(hit.icon->etag, brTag);
    EXPECT_TRUE(hit.varyAcceptEncoding);
    EXPECT_EQ(get(target, "br", plainTag).status, 200u);
    EXPECT_EQ(get(target, "", brTag).status, 200u);
    EXPECT_EQ(get(target, "", plainTag).status, 304u);
    EXPECT_EQ(get(target, "gzip", brTag).status, 200u);
  }
  // Not made yet at all: the tag is known from the settings alone.
  const std::string other = CodedETag(get("/v1/carol.svg", "").icon->etag, ContentCoding::Gzip);
  ServeShared empty{base(), IconLimits{256, 100}, true, 1 << 20, 1, "page"};
  Handler cold{empty, empty.metrics.Thread(0)};
  const Reply r = cold.Handle(Method::Get, "/v1/carol.svg", other, {}, "gzip");
  EXPECT_EQ(r.status, 304u);
  EXPECT_EQ(empty.cache.CurrentUsage().entries, 0u);
}

// With the server's background coder, the first request for a coding gets the plain bytes,
// briefly cacheable, and the coded form follows once it is made; a client that refuses plain
// bytes gets the coded ones at once.
TEST_F(ServeCompression, MakesCodedFormsInTheBackgroundWhilePlainOnesAreSent) {
  shared.backgroundCoding = std::make_unique<BackgroundCoding>(shared.cache);
  const std::string target = "/v1/erin.svg";
  const std::string plainBody(get(target, "").Body());
  for (const std::string field : {"br", "gzip"}) {
    SCOPED_TRACE(field);
    const ContentCoding coding = PreferredCoding(field);
    const Reply first = get(target, field);
    ASSERT_EQ(first.status, 200u);
    EXPECT_EQ(first.icon->coding, ContentCoding::Identity);
    EXPECT_EQ(first.Body(), plainBody);
    EXPECT_EQ(first.cacheControl, "public, max-age=60");
    EXPECT_TRUE(first.varyAcceptEncoding);
    // An offer made while the coding thread held its queue is dropped; a later request makes
    // it again.
    Reply later = get(target, field);
    for (int i = 0; i < 100 && later.icon->coding != coding; ++i) {
      shared.backgroundCoding->WaitIdle();
      later = get(target, field);
    }
    EXPECT_EQ(later.icon->coding, coding);
    EXPECT_EQ(decode(later.Body(), coding), plainBody);
    EXPECT_EQ(later.cacheControl, "public, max-age=31536000, immutable");
  }
  for (const std::string field : {"br, identity;q=0", "gzip, *;q=0"}) {
    SCOPED_TRACE(field);
    const Reply r = get("/v1/frank.svg", field);
    EXPECT_EQ(r.icon->coding, PreferredCoding(field));
    EXPECT_EQ(r.cacheControl, "public, max-age=31536000, immutable");
  }
  EXPECT_EQ(shared.backgroundCoding->GetCounts().coded, 2u);
}

// A client sending a new value with every request cannot queue work without bound: past the
// queue's length, entries are turned away (their requests still get the plain bytes).
TEST(BackgroundCodingConcurrency, TurnsAwayWhatItCannotQueue) {
  ResponseCache cache(1 << 20);
  BackgroundCoding coder(cache, 2);
  auto plain = std::make_shared<IconEntry>(
      IconEntry{.body = LibraryOutput("grace", 200, false), .etag = "\"t\""});
  for (int i = 0; i < 50; ++i) coder.Offer("key" + std::to_string(i), plain, ContentCoding::Brotli);
  coder.WaitIdle();
  const auto counts = coder.GetCounts();
  EXPECT_GT(counts.refused, 0u);
  EXPECT_EQ(counts.coded + counts.refused + counts.busy, 50u);
  EXPECT_EQ(cache.CurrentUsage().entries, counts.coded);
  std::shared_ptr<const IconEntry> made;
  for (int i = 0; i < 50 && !made; ++i) made = cache.Find("key" + std::to_string(i));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->coding, ContentCoding::Brotli);
  EXPECT_EQ(decode(made->body, ContentCoding::Brotli), plain->body);
}

// The offer after an entry is made gets it at once, so that request already answers coded.
TEST(BackgroundCodingConcurrency, HandsAMadeEntryToTheNextOfferOfItsKey) {
  ResponseCache cache(1 << 20);
  BackgroundCoding coder(cache);
  auto plain = std::make_shared<IconEntry>(
      IconEntry{.body = LibraryOutput("heidi", 64, false), .etag = "\"t\""});
  EXPECT_TRUE(coder.Offer("k", plain, ContentCoding::Gzip).queued);
  std::shared_ptr<const IconEntry> coded;
  for (int i = 0; i < 500 && !coded; ++i) {
    coded = coder.Offer("k", plain, ContentCoding::Gzip).coded;
    if (!coded) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_NE(coded, nullptr);
  EXPECT_EQ(coded->coding, ContentCoding::Gzip);
  EXPECT_EQ(coded->etag, CodedETag("\"t\"", ContentCoding::Gzip));
  EXPECT_EQ(decode(coded->body, ContentCoding::Gzip), plain->body);
  EXPECT_EQ(cache.Find("k"), coded);
}

TEST_F(ServeCompression, NeverCompressesImages) {
  for (const std::string target : {"/v1/alice.png", "/v1/alice.webp"}) {
    SCOPED_TRACE(target);
    const Reply r = get(target, "br, gzip");
    ASSERT_EQ(r.status, 200u);
    EXPECT_EQ(r.icon->coding, ContentCoding::Identity);
    EXPECT_FALSE(r.varyAcceptEncoding);
    EXPECT_EQ(r.Body(), get(target, "").Body());
  }
  EXPECT_EQ(get("/v1/alice.png", "br").Body(), LibraryOutput("alice", 64, true));
}

// Over the wire: the coding's header, the one Vary, and HEAD's length of the coded body.
TEST(ServeCompressionE2E, SendsTheCodingAndVaryHeaders) {
  testing::ServerProcess server({"--threads", "1", "--size", "64"});
  const std::string target = "/v1/dave.svg";
  const auto plain = testing::Fetch(server.port(), target);
  auto fetchBr = [&] {
    return testing::Fetch(server.port(), target, http::verb::get,
                          {{"Accept-Encoding", "gzip, deflate, br"}});
  };
  // The first answer is plain, briefly cacheable, while the Brotli form is made.
  const auto first = fetchBr();
  EXPECT_EQ(testing::Field(first, "Content-Encoding"), "<none>");
  EXPECT_EQ(testing::Field(first, "Cache-Control"), "public, max-age=60");
  EXPECT_EQ(testing::Field(first, "Vary"), "Accept-Encoding");
  EXPECT_EQ(first.body(), plain.body());
  auto br = fetchBr();
  for (int i = 0; i < 500 && testing::Field(br, "Content-Encoding") == "<none>"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    br = fetchBr();
  }
  EXPECT_EQ(testing::Field(plain, "Content-Encoding"), "<none>");
  EXPECT_EQ(testing::Field(br, "Content-Encoding"), "br");
  EXPECT_EQ(testing::Field(br, "Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(testing::Field(br, "Vary"), "Accept-Encoding");
  EXPECT_EQ(decode(br.body(), ContentCoding::Brotli), plain.body());
  const auto head =
      testing::Fetch(server.port(), target, http::verb::head, {{"Accept-Encoding", "br"}});
  EXPECT_EQ(testing::Field(head, "Content-Length"), std::to_string(br.body().size()));
  const auto notModified =
      testing::Fetch(server.port(), target, http::verb::get,
                     {{"Accept-Encoding", "br"}, {"If-None-Match", testing::Field(br, "ETag")}});
  EXPECT_EQ(notModified.result_int(), 304);
  EXPECT_EQ(testing::Field(notModified, "Vary"), "Accept-Encoding");
  EXPECT_EQ(testing::Field(notModified, "Content-Encoding"), "<none>");
  const auto png =
      testing::Fetch(server.port(), "/v1/dave.png", http::verb::get, {{"Accept-Encoding", "br"}});
  EXPECT_EQ(testing::Field(png, "Content-Encoding"), "<none>");
  EXPECT_EQ(testing::Field(png, "Vary"), "<none>");
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace quiltmark::cli
