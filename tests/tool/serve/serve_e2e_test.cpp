// The real built server on a free loopback port: routes, headers and statuses over the wire,
// keep-alive and pipelining, bad and oversized requests, slow clients, limits, the options.
#include <gtest/gtest.h>

#include <boost/asio/write.hpp>
#include <chrono>
#include <memory>
#include <thread>

#include "tool/serve/serve_process.hpp"

namespace quiltmark::cli::testing {
namespace {

namespace http = boost::beast::http;

// One server for the suite; each test reads the counters as deltas.
class ServeE2E : public ::testing::Test {
 protected:
  // Runs once, before the first test, so cache contents and counters carry over from one test to
  // the next. The options are tied to the tests below: 64 is the size they ask the library for
  // when a URL names none, 100 is the length that the 101-byte value exceeds, and the two short
  // timeouts keep the slow-client test quick.
  static void SetUpTestSuite() {
    server = new ServerProcess({"--threads", "2", "--size", "64", "--max-value-length", "100",
                                "--read-timeout", "0.5", "--idle-timeout", "1"});
  }
  // The exit status is checked here, after the last test, so a server that ends badly fails the
  // suite even when each answer was right. Its stderr is printed before the delete, while the
  // object still exists.
  static void TearDownTestSuite() {
    EXPECT_EQ(server->Stop(), 0) << server->Stderr();
    delete server;
    server = nullptr;
  }
  // Valid only between the suite's set-up and tear-down, as the pointer is null outside them.
  static uint16_t port() { return server->port(); }
  // Owned by the two suite functions: one allocates it, the other deletes it. It is static because
  // gtest makes a new fixture object for each test, and inline so that it can be defined inside
  // the class.
  static inline ServerProcess* server = nullptr;
};

TEST_F(ServeE2E, AnswersIconsWithTheirHeaders) {
  // The path carries the @ as %40, while the library is asked for the plain address below, so
  // equal bytes also show that the value is decoded before it is hashed.
  const Response svg = Fetch(port(), "/v1/alice%40example.com.svg");
  EXPECT_EQ(svg.result_int(), 200);
  EXPECT_EQ(svg.body(), LibraryOutput("alice@example.com", 64, false));
  EXPECT_EQ(Field(svg, "Content-Type"), "image/svg+xml");
  EXPECT_EQ(Field(svg, "Content-Length"), std::to_string(svg.body().size()));
  EXPECT_EQ(Field(svg, "Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(Field(svg, "X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(Field(svg, "Content-Security-Policy"), "default-src 'none'; style-src 'unsafe-inline'");
  EXPECT_EQ(Field(svg, "Access-Control-Allow-Origin"), "*");
  EXPECT_NE(Field(svg, "Date"), "<none>");
  // Vary names Accept-Encoding although this answer is sent unencoded: a shared cache has to know
  // that another client may get a different encoding of the same URL.
  EXPECT_EQ(Field(svg, "Vary"), "Accept-Encoding");
  EXPECT_EQ(Field(svg, "Content-Encoding"), "<none>");
  const std::string tag = Field(svg, "ETag");
  // 42 characters are a 40-character tag and its two quotes. A quote in front also rules out the
  // weak form, which would begin with W/.
  ASSERT_EQ(tag.size(), 42u);
  EXPECT_EQ(tag.front(), '"');

  const Response png = Fetch(port(), "/v1/alice%40example.com.png?size=48");
  EXPECT_EQ(png.result_int(), 200);
  EXPECT_EQ(png.body(), LibraryOutput("alice@example.com", 48, true));
  EXPECT_EQ(Field(png, "Content-Type"), "image/png");
  EXPECT_EQ(Field(png, "Content-Security-Policy"), "<none>");
  EXPECT_NE(Field(png, "ETag"), tag);

  // The format can come from the suffix or from a parameter. Both spell the same icon here, so
  // body and tag must be the same, or a client would hold two copies that do not validate each
  // other.
  const Response extensionless = Fetch(port(), "/v1/alice%40example.com?format=png&size=48");
  EXPECT_EQ(extensionless.body(), png.body());
  EXPECT_EQ(Field(extensionless, "ETag"), Field(png, "ETag"));
}

TEST_F(ServeE2E, AnswersWebPLosslessOrLossy) {
  const Response webp = Fetch(port(), "/v1/alice%40example.com.webp");
  EXPECT_EQ(webp.result_int(), 200);
  EXPECT_EQ(webp.body(), LibraryWebP("alice@example.com", 64));
  EXPECT_EQ(Field(webp, "Content-Type"), "image/webp");
  EXPECT_EQ(Field(webp, "Content-Security-Policy"), "<none>");
  EXPECT_EQ(Field(webp, "Vary"), "<none>");
  EXPECT_EQ(Field(webp, "Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(Field(webp, "ETag").size(), 42u);
  // HEAD has to report the length and tag that GET would send, though no body follows. The length
  // is therefore compared with the body of the GET above, not with the empty one here.
  const Response head = Fetch(port(), "/v1/alice%40example.com.webp", http::verb::head);
  EXPECT_EQ(head.result_int(), 200);
  EXPECT_TRUE(head.body().empty());
  EXPECT_EQ(Field(head, "Content-Length"), std::to_string(webp.body().size()));
  EXPECT_EQ(Field(head, "ETag"), Field(webp, "ETag"));

  // A quality makes the WebP lossy, and without one it is lossless. The two differ in bytes, so
  // they need different tags even though value, size and format are equal.
  const Response lossy = Fetch(port(), "/v1/alice%40example.com?format=webp&webp-quality=60");
  EXPECT_EQ(lossy.result_int(), 200);
  EXPECT_EQ(lossy.body(), LibraryWebP("alice@example.com", 64, 60));
  EXPECT_NE(Field(lossy, "ETag"), Field(webp, "ETag"));
  // Zero is just below the lowest quality allowed. It is refused with 400 rather than taken as a
  // request for the lossless form.
  const Response refused = Fetch(port(), "/v1/alice.webp?webp-quality=0");
  EXPECT_EQ(refused.result_int(), 400);
  EXPECT_EQ(refused.body(), R"({"error":"webp-quality must be between 1 and 100, got 0"})");
}

// format=auto answers each browser the format it takes, says that the answer varies with
// Accept, and keeps a tag per variant: the tag of the explicit URL of that format.
TEST_F(ServeE2E, FormatAutoFollowsTheAcceptHeader) {
  // The tags come from the explicit URLs first, as the reference for the negotiated answers. They
  // have to differ, or the tag checks in the loop could not tell one variant from the other.
  const std::string webpTag = Field(Fetch(port(), "/v1/gina.webp"), "ETag");
  const std::string pngTag = Field(Fetch(port(), "/v1/gina.png"), "ETag");
  ASSERT_NE(webpTag, pngTag);
  struct Case {
    std::map<std::string, std::string> headers;
    bool webp;
  };
  const std::vector<Case> cases = {
      {{{"Accept", "image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8"}}, true},
      {{{"Accept", "image/WebP;q=0.5"}}, true},
      {{{"Accept", "image/webp;q=0"}}, false},
      {{{"Accept", "image/*,*/*;q=0.8"}}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    // A case has at most one header, so the first map entry is its Accept value. The empty map is
    // tested first because begin() may not be dereferenced there.
    SCOPED_TRACE(c.headers.empty() ? "(no Accept)" : c.headers.begin()->second);
    const Response r = Fetch(port(), "/v1/gina?format=auto", http::verb::get, c.headers);
    EXPECT_EQ(r.result_int(), 200);
    EXPECT_EQ(Field(r, "Content-Type"), c.webp ? "image/webp" : "image/png");
    // The PNG answers carry Vary too. Without it a shared cache could store the PNG from a client
    // with no Accept and hand it to one that takes WebP.
    EXPECT_EQ(Field(r, "Vary"), "Accept");
    EXPECT_EQ(Field(r, "ETag"), c.webp ? webpTag : pngTag);
    EXPECT_EQ(r.body(), c.webp ? LibraryWebP("gina", 64) : LibraryOutput("gina", 64, true));
  }

  // Accept on two lines is one list; a revalidated variant gets 304, still with Vary.
  RawConnection conn(port());
  // The first request names PNG on one Accept line and WebP on the next. A server that looked at
  // the first line alone would answer PNG, so the WebP answer shows that the lines are joined. The
  // second request holds the WebP tag and must match the variant its own Accept selects.
  conn.Send(
      "GET /v1/gina?format=auto HTTP/1.1\r\nHost: t\r\nAccept: image/png\r\n"
      "Accept: image/webp\r\n\r\n"
      "GET /v1/gina?format=auto HTTP/1.1\r\nHost: t\r\nAccept: image/webp\r\n"
      "If-None-Match: " +
      webpTag + "\r\n\r\n");
  const Response joined = conn.Read();
  EXPECT_EQ(Field(joined, "Content-Type"), "image/webp");
  const Response notModified = conn.Read();
  EXPECT_EQ(notModified.result_int(), 304);
  EXPECT_EQ(Field(notModified, "Vary"), "Accept");
  EXPECT_EQ(Field(notModified, "ETag"), webpTag);
}

TEST_F(ServeE2E, HeadHasNoBodyAndAKnownTagGetsNotModified) {
  const Response full = Fetch(port(), "/v1/dave.png");
  const std::string tag = Field(full, "ETag");
  const Response head = Fetch(port(), "/v1/dave.png", http::verb::head);
  EXPECT_EQ(head.result_int(), 200);
  EXPECT_TRUE(head.body().empty());
  EXPECT_EQ(Field(head, "Content-Length"), std::to_string(full.body().size()));
  EXPECT_EQ(Field(head, "ETag"), tag);

  // The 304 flow on one connection: the answer has no body, so the next one follows at once.
  RawConnection conn(port());
  // The first request names the current tag and gets 304. The second names a tag that does not
  // match, so it gets the whole icon again with 200.
  conn.Send("GET /v1/dave.png HTTP/1.1\r\nHost: t\r\nIf-None-Match: " + tag + "\r\n\r\n" +
            "GET /v1/dave.png HTTP/1.1\r\nHost: t\r\nIf-None-Match: \"old\"\r\n\r\n");
  const Response notModified = conn.Read();
  EXPECT_EQ(notModified.result_int(), 304);
  EXPECT_TRUE(notModified.body().empty());
  EXPECT_EQ(Field(notModified, "ETag"), tag);
  EXPECT_EQ(Field(notModified, "Cache-Control"), "public, max-age=31536000, immutable");
  const Response changed = conn.Read();
  EXPECT_EQ(changed.result_int(), 200);
  EXPECT_EQ(changed.body(), full.body());
}

TEST_F(ServeE2E, ServesHealthReadinessMetricsAndThePlayground) {
  const Response health = Fetch(port(), "/healthz");
  EXPECT_EQ(health.result_int(), 200);
  EXPECT_EQ(health.body(), "ok\n");
  EXPECT_EQ(Fetch(port(), "/readyz").result_int(), 200);

  const Response page = Fetch(port(), "/");
  EXPECT_EQ(page.result_int(), 200);
  EXPECT_EQ(Field(page, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body().find("<title>quiltmark playground</title>"), std::string::npos);
  EXPECT_NE(page.body().find("\"size\":64"), std::string::npos);  // the server's defaults
  // The template's placeholder must be gone: the page is filled in with the defaults checked on
  // the line above.
  EXPECT_EQ(page.body().find("{{DEFAULTS}}"), std::string::npos);
  EXPECT_NE(Field(page, "Content-Security-Policy").find("default-src 'none'"), std::string::npos);

  // This request is counted after its own text has been written, so it is missing from the first
  // snapshot and shows up in the second. That is why the metrics route grows by 1 below, and the
  // duration count by 4: this request, two for erin and one for /nowhere.
  const std::string before = Fetch(port(), "/metrics").body();
  // No other test in the suite asks for erin, so the first request is a cache miss and the second
  // a hit. Using this value elsewhere in the suite could turn the miss into a hit and break the
  // deltas.
  Fetch(port(), "/v1/erin.svg");
  Fetch(port(), "/v1/erin.svg");
  Fetch(port(), "/nowhere");
  const Response metrics = Fetch(port(), "/metrics");
  EXPECT_EQ(Field(metrics, "Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  // A reference into the named response, which lives to the end of the test. The first snapshot
  // has to be a copy, as the response it comes from is a temporary.
  const std::string& after = metrics.body();
  auto delta = [&](const std::string& sample) {
    return MetricValue(after, sample) - MetricValue(before, sample);
  };
  EXPECT_EQ(delta("quiltmark_http_requests_total{route=\"icon\",code=\"200\"}"), 2);
  EXPECT_EQ(delta("quiltmark_http_requests_total{route=\"other\",code=\"404\"}"), 1);
  EXPECT_EQ(delta("quiltmark_http_requests_total{route=\"metrics\",code=\"200\"}"), 1);
  EXPECT_EQ(delta("quiltmark_cache_misses_total"), 1);
  EXPECT_EQ(delta("quiltmark_cache_hits_total"), 1);
  EXPECT_EQ(delta("quiltmark_http_request_duration_seconds_count"), 4);
  EXPECT_GT(delta("quiltmark_http_response_bytes_total"), 0);
  EXPECT_GE(MetricValue(after, "quiltmark_http_connections_open"), 1);
  // A gauge is compared with at least 1 and not as a delta, because the request that reads it is
  // itself still being answered.
  EXPECT_GE(MetricValue(after, "quiltmark_http_requests_in_flight"), 1);  // this one
  // Buckets are cumulative: +Inf holds every request, the smaller ones no more.
  const double all =
      MetricValue(after, "quiltmark_http_request_duration_seconds_bucket{le=\"+Inf\"}");
  EXPECT_EQ(all, MetricValue(after, "quiltmark_http_request_duration_seconds_count"));
  // With cumulative buckets a request of 5 ms counts under le="10" but not under le="0.001", so
  // the smaller bound can hold at most as many as the larger.
  EXPECT_LE(MetricValue(after, "quiltmark_http_request_duration_seconds_bucket{le=\"0.001\"}"),
            MetricValue(after, "quiltmark_http_request_duration_seconds_bucket{le=\"10\"}"));
  EXPECT_GT(MetricValue(after, "quiltmark_http_request_duration_seconds_bucket{le=\"10\"}"), 0);
}

TEST_F(ServeE2E, RefusesOtherMethodsAndUnknownPaths) {
  // The path is one that GET would answer, so the 405 is due to the method alone. Allow tells the
  // client which methods remain.
  const Response post = Fetch(port(), "/v1/a.svg", http::verb::post);
  EXPECT_EQ(post.result_int(), 405);
  EXPECT_EQ(Field(post, "Allow"), "GET, HEAD");
  EXPECT_EQ(Field(post, "Content-Type"), "application/json");
  EXPECT_EQ(post.body(), R"({"error":"method not allowed"})");
  EXPECT_EQ(Fetch(port(), "/healthz", http::verb::delete_).result_int(), 405);
  // A raw slash ends the value: a/b.svg is not read as one value but as a path with no route,
  // hence 404 and not 400.
  const Response missing = Fetch(port(), "/v1/a/b.svg");
  EXPECT_EQ(missing.result_int(), 404);
  EXPECT_EQ(missing.body(), R"({"error":"not found"})");
  EXPECT_EQ(Field(missing, "X-Content-Type-Options"), "nosniff");
}

TEST_F(ServeE2E, AnswersPipelinedRequestsInOrder) {
  RawConnection conn(port());
  // Five requests in one write, with a HEAD in the middle and a broken escape at the end. Each
  // answer must come back in its place, including the error, which concerns the parameter and not
  // the framing and so leaves the connection usable.
  conn.Send(GetRequest("/v1/p1.svg") + GetRequest("/v1/p2.png") +
            "HEAD /v1/p3.svg HTTP/1.1\r\nHost: t\r\n\r\n" + GetRequest("/healthz") +
            GetRequest("/v1/p1.svg?size=%"));
  EXPECT_EQ(conn.Read().body(), LibraryOutput("p1", 64, false));
  EXPECT_EQ(conn.Read().body(), LibraryOutput("p2", 64, true));
  // The flag tells the reader that this answers a HEAD. Its Content-Length is that of the GET
  // body, and a reader that waited for those bytes would swallow the answers behind it.
  const Response head = conn.Read(true);
  EXPECT_EQ(Field(head, "Content-Length"), std::to_string(LibraryOutput("p3", 64, false).size()));
  EXPECT_EQ(conn.Read().body(), "ok\n");
  EXPECT_EQ(conn.Read().result_int(), 400);
  // The connection stays open for more.
  conn.Send(GetRequest("/healthz"));
  EXPECT_EQ(conn.Read().body(), "ok\n");
}

// More answers than the socket holds, asked for in one go: each is written whole, in order,
// those that do not fit as the client reads.
TEST_F(ServeE2E, AnswersManyPipelinedRequestsWhateverTheSocketTakes) {
  RawConnection conn(port());
  // 300 PNGs of some 17 kB: more than the server's socket buffer grows to (4 MiB here) and the
  // client's together, while the client waits before reading.
  constexpr int kRequests = 600;
  std::string requests;
  // Large PNGs alternate with three-byte health answers. An answer cut short, repeated or out of
  // turn shifts what follows and shows at the next read.
  for (int i = 0; i < kRequests; ++i) {
    requests += GetRequest(i % 2 == 0 ? "/v1/big.png?size=1024" : "/healthz");
  }
  conn.Send(requests);
  // The pause lets the server run into full socket buffers before anything is read, so that the
  // rest of its output has to wait for the client.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string png = LibraryOutput("big", 1024, true);
  for (int i = 0; i < kRequests; ++i) {
    const Response r = conn.Read();
    // These stop at the first mismatch, since once one answer is out of step the reads after it
    // say nothing useful.
    ASSERT_EQ(r.result_int(), 200) << i;
    ASSERT_EQ(r.body(), i % 2 == 0 ? png : "ok\n") << i;
  }
}

TEST_F(ServeE2E, RefusesBadAndOversizedRequests) {
  struct Case {
    std::string name;
    std::string request;
    int status;
    std::string body;  // empty: not checked
    // Whether the connection must end after the answer. It stays open where the request was read
    // whole and just its content is wrong, and closes where the request could not be parsed, was
    // too large or brought a body, as the next request's start is then not dependable.
    bool closes;
  };
  // One byte over the suite's --max-value-length of 100, the smallest value that must be refused.
  const std::string longValue(101, 'v');
  // Sizes sit just past a limit where the limit is exact: 101 for the value and 1025 for a PNG.
  // The 9000-byte target and the 9000-byte header field exceed different limits, and get 414 and
  // 431 so that a client can tell which part to shorten.
  const std::vector<Case> cases = {
      {"bad escape", GetRequest("/v1/a%zz.svg"), 400,
       R"({"error":"invalid percent-encoding in the value"})", false},
      {"NUL byte", GetRequest("/v1/a%00b.svg"), 400, R"({"error":"the value contains a NUL byte"})",
       false},
      {"NUL in a parameter", GetRequest("/v1/a.svg?bg-color=%00"), 400,
       R"({"error":"parameter \"bg-color\" contains a NUL byte"})", false},
      {"value too long", GetRequest("/v1/" + longValue + ".svg"), 400,
       R"({"error":"quiltmark: InputLength of 101 exceeds configured limit of 100"})", false},
      {"bad parameter", GetRequest("/v1/a.svg?padding=wide"), 400,
       R"({"error":"invalid value \"wide\" for parameter \"padding\": not a number"})", false},
      {"radius out of range", GetRequest("/v1/a.png?radius=0.75"), 400,
       R"({"error":"invalid configuration: radius must be between 0.0 and 0.5, got 0.750000"})",
       false},
      {"PNG too large", GetRequest("/v1/a.png?size=1025"), 400,
       R"({"error":"quiltmark: IconSize of 1025 exceeds configured limit of 1024"})", false},
      {"target too long", GetRequest("/v1/" + std::string(9000, 'a') + ".svg"), 414, "", true},
      {"header too large",
       "GET /v1/a.svg HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(9000, 'h') + "\r\n\r\n", 431,
       "", true},
      {"body", "GET /v1/a.svg HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\nhello", 413, "",
       true},
      {"chunked body",
       "GET /v1/a.svg HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: "
       "chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       413, "", true},
      {"target in neither form", GetRequest("x?y=z://h/metrics"), 400,
       R"({"error":"malformed request target"})", false},
      {"garbage", "GARBAGE\r\n\r\n", 400, R"({"error":"malformed request"})", true},
      {"space in target", "GET /v1/a b.svg HTTP/1.1\r\nHost: t\r\n\r\n", 400, "", true},
      {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: t\r\n\r\n", 400, "", true},
  };
  // Each case has a connection of its own, so one that closes does not affect the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(port());
    conn.Send(c.request);
    const Response r = conn.Read();
    EXPECT_EQ(r.result_int(), c.status);
    EXPECT_EQ(Field(r, "Content-Type"), "application/json");
    if (!c.body.empty()) {
      EXPECT_EQ(r.body(), c.body);
    }
    if (c.closes) {
      EXPECT_FALSE(r.keep_alive());
      EXPECT_TRUE(conn.ClosedWithin(std::chrono::seconds(5)));
    } else {
      // A good answer here shows that the refused request was consumed to its exact end: bytes
      // left over would be read as the start of this one.
      conn.Send(GetRequest("/healthz"));
      EXPECT_EQ(conn.Read().result_int(), 200);
    }
  }
}

// A request whose framing a proxy might read otherwise is answered, and nothing after it is
// read as another request: the connection closes after that one answer.
TEST_F(ServeE2E, RefusesFramingItCannotReadAndReadsNothingAfterIt) {
  struct Case {
    std::string fields;
    int status;
    std::string body;
  };
  // An unimplemented coding gets 501, and the first one in the list is named, also when the list
  // is spread over two lines. A malformed list, or a length together with a coding, gets 400. For
  // the last kind the text depends on the order of the fields and on the coding, but the status
  // and the close do not.
  const std::vector<Case> cases = {
      {"Transfer-Encoding: identity\r\n", 501,
       R"({"error":"transfer coding \"identity\" is not implemented"})"},
      {"Transfer-Encoding: bogus\r\n", 501,
       R"({"error":"transfer coding \"bogus\" is not implemented"})"},
      {"Transfer-Encoding: gzip, chunked\r\n", 501,
       R"({"error":"transfer coding \"gzip\" is not implemented"})"},
      {"Transfer-Encoding: chunked, identity\r\n", 501,
       R"({"error":"transfer coding \"identity\" is not implemented"})"},
      {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", 501,
       R"({"error":"transfer coding \"gzip\" is not implemented"})"},
      {"Transfer-Encoding: chunked;\r\n", 400, R"({"error":"malformed Transfer-Encoding"})"},
      {"Transfer-Encoding: chunked, chunked\r\n", 400,
       R"({"error":"malformed Transfer-Encoding"})"},
      {"Transfer-Encoding: identity\r\nContent-Length: 0\r\n", 400,
       R"({"error":"both Content-Length and Transfer-Encoding"})"},
      {"Content-Length: 0\r\nTransfer-Encoding: identity\r\n", 400,
       R"({"error":"malformed request"})"},
      {"Transfer-Encoding: chunked\r\nContent-Length: 0\r\n", 400,
       R"({"error":"malformed request"})"},
  };
  // A complete, valid request placed right behind the doubtful one. If the server took any of
  // these bytes as a new request, a second answer would follow the first.
  const std::string smuggled = GetRequest("/metrics");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    RawConnection conn(port());
    // Each case's fields end their own lines, so the extra line break here is the blank line that
    // ends the head.
    conn.Send("GET /v1/a.svg HTTP/1.1\r\nHost: t\r\n" + c.fields + "\r\n" + smuggled);
    const Response r = conn.Read();
    EXPECT_EQ(r.result_int(), c.status);
    EXPECT_EQ(r.body(), c.body);
    EXPECT_EQ(Field(r, "Content-Type"), "application/json");
    EXPECT_FALSE(r.keep_alive());
    // Reads on until the server closes. An empty string means that nothing came after the first
    // answer, so the request behind it was not served.
    EXPECT_EQ(conn.RestUntilClosed(std::chrono::seconds(5)), std::string()) << "a second answer";
  }
  // Chunked with no body is a request like any other, and the next one is read.
  RawConnection conn(port());
  // The zero chunk is the whole body and has to be consumed, or the next request would seem to
  // begin with "0". A chunked body that does hold bytes is refused with 413 in the test above.
  conn.Send("GET /v1/a.svg HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" +
            GetRequest("/healthz"));
  EXPECT_EQ(conn.Read().body(), LibraryOutput("a", 64, false));
  EXPECT_EQ(conn.Read().body(), "ok\n");
}

TEST_F(ServeE2E, SlowAndIdleClientsAreCutOff) {
  // Half a request, then nothing: past the read timeout (0.5 s) it is answered 408 and closed.
  RawConnection half(port());
  // The blank line that ends the head is left out, so the server is still waiting for the rest of
  // it when the timeout strikes.
  half.Send("GET /v1/slow.svg HTTP/1.1\r\nHost: t\r\n");
  const Response timeout = half.Read();
  EXPECT_EQ(timeout.result_int(), 408);
  EXPECT_TRUE(half.ClosedWithin(std::chrono::seconds(5)));

  // A request sent a byte at a time must still be whole within the read timeout.
  RawConnection trickle(port());
  const std::string request = GetRequest("/v1/trickle.svg");
  std::size_t sent = 0;
  // Sends until the server answers. At 60 ms a byte, the 0.5 s limit falls after some nine bytes,
  // long before the request is complete. If each byte restarted the timer, the 60 ms gaps would
  // not trip it and the whole request would go out, which the check on sent below would catch.
  while (sent < request.size() && trickle.Socket().available() == 0) {
    boost::asio::write(trickle.Socket(), boost::asio::buffer(&request[sent++], 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  EXPECT_LT(sent, request.size());
  EXPECT_EQ(trickle.Read().result_int(), 408);

  // A kept-alive connection that asks nothing more is closed after the idle timeout (1 s).
  RawConnection idle(port());
  // The first answer shows that the connection was in good order and kept alive, so the close that
  // follows is due to idleness. The wait of 10 s leaves ample room above the 1 s timeout for a
  // busy machine.
  idle.Send(GetRequest("/healthz"));
  EXPECT_EQ(idle.Read().result_int(), 200);
  EXPECT_TRUE(idle.ClosedWithin(std::chrono::seconds(10)));
}

TEST_F(ServeE2E, ParametersMeanWhatTheOptionsMean) {
  // The same settings through a query and through `quiltmark generate`'s options.
  const std::vector<std::vector<std::pair<std::string, std::string>>> sets = {
      {{"size", "40"}},
      {{"format", "png"}, {"size", "40"}, {"bg-color", "#369"}},
      {{"padding", "0.2"}, {"color-saturation", "0.9"}, {"grayscale-saturation", "0.3"}},
      {{"hue-restrictions", "0,120"}, {"hue-restrictions", "240"}},
      {{"color-lightness", "0.1,0.5"}, {"grayscale-lightness", "0.5,0.6"}},
      {{"format", "png"}, {"png-supersampling", "2"}, {"size", "33"}},
      {{"format", "webp"}, {"size", "40"}, {"bg-color", "#369"}},
      {{"format", "webp"}, {"webp-quality", "70"}},
  };
  for (const auto& set : sets) {
    std::string query;
    // The size of 64 matches the server's own default, for the sets that name none. Where a set
    // has a size, the option appears twice, as in --size 64 --size 40, and the later one has to
    // win for the outputs to agree.
    std::vector<std::string> args = {"generate", "frank", "--size", "64"};
    for (const auto& [name, value] : set) {
      query += (query.empty() ? "?" : "&") + name + "=";
      // A raw # would begin a fragment and cut the query off, so #369 is sent as %23369. Other
      // characters go in as they are, so a new set that needs more escaping needs more code here.
      for (char c : value) query += c == '#' ? std::string("%23") : std::string(1, c);
      args.push_back("--" + name);
      args.push_back(value);
    }
    SCOPED_TRACE(query);
    ProcessRequest req;
    req.program = QUILTMARK_CLI_BINARY;
    req.args = args;
    // The command gets just these two variables. A SIZE in the caller's environment, for example,
    // would otherwise change the icon and break the comparison.
    req.env = {{"HOME", server->Home()}, {"PATH", "/usr/bin:/bin"}};
    const ProcessResult generated = RunProcess(req);
    ASSERT_EQ(generated.status, 0) << generated.err;
    const Response served = Fetch(port(), "/v1/frank" + query);
    EXPECT_EQ(served.result_int(), 200) << served.body();
    EXPECT_EQ(served.body(), generated.out);
  }
}

TEST(ServeOptions, TheGlobalOptionsSetTheDefaults) {
  TempDir dir;
  const std::string config = dir / "quiltmark.yaml";
  WriteFile(config, "padding: 0.2\nbg-color: '#336699'\n");
  // Each setting comes from a different source: padding and background from the file, the format
  // from an option, the size from a variable. The answer below is right only if all of them are
  // combined.
  ServerProcess server({"--config", config, "--format", "png"}, {{"SIZE", "40"}});
  Config expected = DefaultConfig();
  expected.Padding = 0.2;
  expected.BackgroundColor = "#336699";
  const Response r = Fetch(server.port(), "/v1/grace");
  EXPECT_EQ(Field(r, "Content-Type"), "image/png");
  EXPECT_EQ(r.body(), LibraryOutput("grace", 40, true, expected));
  // A parameter overrides one of them and keeps the others.
  expected.Padding = 0.1;
  // The suffix overrides --format png and the query overrides the file's padding of 0.2, while the
  // size of 40 and the background stay in force.
  EXPECT_EQ(Fetch(server.port(), "/v1/grace.svg?padding=0.1").body(),
            LibraryOutput("grace", 40, false, expected));
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_NE(server.Stderr().find("Using config file: " + config), std::string::npos);
}

// --auto-format makes a request that names no format follow its Accept header; one that names
// a format keeps it, and does not vary.
TEST(ServeOptions, AutoFormatChoosesByAcceptWhereNoFormatIsNamed) {
  ServerProcess server({"--threads", "1", "--auto-format", "--size", "32"});
  const std::map<std::string, std::string> webp = {{"Accept", "image/webp,*/*"}};
  struct Case {
    std::string target;
    std::map<std::string, std::string> headers;
    std::string type, vary;
  };
  // Without an Accept header the answer is PNG but still varies, since another client could get
  // WebP from the same URL. With a format named, by parameter or by suffix, the Accept header has
  // no say, and Vary falls back to what that format sends by itself.
  const std::vector<Case> cases = {
      {"/v1/hugo", webp, "image/webp", "Accept"},
      {"/v1/hugo", {}, "image/png", "Accept"},
      {"/v1/hugo?format=svg", webp, "image/svg+xml", "Accept-Encoding"},
      {"/v1/hugo.png", webp, "image/png", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Response r = Fetch(server.port(), c.target, http::verb::get, c.headers);
    EXPECT_EQ(r.result_int(), 200);
    EXPECT_EQ(Field(r, "Content-Type"), c.type);
    EXPECT_EQ(Field(r, "Vary"), c.vary);
  }
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ServeOptions, ChecksNoComplexityUnlessAsked) {
  // user24's hash scores 104, over the library's limit of 100, which generate and batch keep.
  const std::string value = "user24";
  // Guards the premise: if the library accepted this value, a 200 from the server would not show
  // that the check is off.
  ASSERT_FALSE(LibraryAccepts(value, 40));
  Config noCheck = DefaultConfig();
  // A limit of -1 switches the check off, which lets the library draw the icon that the server is
  // expected to send.
  noCheck.MaxComplexity = -1;
  const std::string icon = LibraryOutput(value, 40, false, noCheck);
  const std::string refused =
      R"({"error":"quiltmark: complexity score of 104 exceeds limit of 100 for input hash )"
      R"(18727a6252479..."})";
  struct Case {
    std::string query;
    int status;
    std::string body;
  };
  // The query overrides the server's setting in both directions. By default nothing is checked,
  // and max-complexity=0 brings back the library's limit of 100, as the message shows, rather than
  // a limit of zero. With the variable set to 100 the same value is refused, and -1 in the query
  // lifts the check.
  const struct {
    std::string name;
    std::map<std::string, std::string> env;
    std::vector<Case> cases;
  } servers[] = {
      {"by default",
       {},
       {{"?size=40", 200, icon},
        {"?size=40&max-complexity=0", 400, refused},
        {"?size=40&max-complexity=abc", 400,
         R"({"error":"invalid value \"abc\" for parameter \"max-complexity\": not an integer"})"}}},
      {"with the variable",
       {{"QUILTMARK_MAX_COMPLEXITY", "100"}},
       {{"?size=40", 400, refused}, {"?size=40&max-complexity=-1", 200, icon}}},
  };
  for (const auto& s : servers) {
    SCOPED_TRACE(s.name);
    ServerProcess server({"--threads", "1"}, s.env);
    for (const auto& c : s.cases) {
      SCOPED_TRACE(c.query);
      const Response r = Fetch(server.port(), "/v1/" + value + ".svg" + c.query);
      EXPECT_EQ(r.result_int(), c.status);
      EXPECT_EQ(r.body(), c.body);
    }
    EXPECT_EQ(server.Stop(), 0) << server.Stderr();
  }
}

TEST(ServeOptions, RefusesBadOptionsAndBusyPorts) {
  // Holds its port for the whole test, so that the case that listens on the same port finds it
  // taken. It must not be stopped before the loop is done.
  ServerProcess busy({"--threads", "1"});
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Bounds are tried from outside: 5000 and 0 for a range of 1 to 4096, and 99999 for a port. The
  // read timeout's lower bound is exclusive, as 0 itself is refused.
  const std::vector<Case> cases = {
      {{"--max-size", "5000"}, "Error: max-size must be between 1 and 4096, got 5000"},
      {{"--max-size", "0"}, "Error: max-size must be between 1 and 4096, got 0"},
      {{"--threads", "0"}, "Error: threads must be positive, got 0"},
      {{"--listen", "localhost"}, "Error: listen address must be HOST:PORT, got localhost"},
      {{"--listen", "127.0.0.1:99999"},
       "Error: listen port must be a number from 0 to 65535, got 99999"},
      {{"--read-timeout", "0"}, "Error: read-timeout must be between 0 and 86400 seconds"},
      {{"--size", "0"}, "Error: size must be positive, got 0"},
      {{"--bg-color", "blue"},
       "Error: invalid configuration: quiltmark: invalid input for background_color: must be a "
       "valid hex color in #RGB or #RRGGBB format (got: blue)"},
      {{"--listen", "127.0.0.1:" + std::to_string(busy.port())},
       "Error: failed to listen on 127.0.0.1:" + std::to_string(busy.port()) +
           ": Address already in use"},
      {{"extra"}, "Error: accepts 0 arg(s), received 1"},
  };
  TempDir home;
  for (const auto& c : cases) {
    ProcessRequest req;
    req.program = QUILTMARK_CLI_BINARY;
    req.args = {"serve"};
    // The case's arguments follow the subcommand. Each of them must make the process end by itself
    // with status 1 instead of starting to serve.
    req.args.insert(req.args.end(), c.args.begin(), c.args.end());
    req.env = {{"HOME", home.path()}, {"PATH", "/usr/bin:/bin"}};
    const ProcessResult r = RunProcess(req);
    EXPECT_EQ(r.status, 1) << c.message;
    // Compares the first line of stderr alone, so text after it does not matter. Without a line
    // break find returns npos, and substr then takes the whole output.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
    EXPECT_TRUE(r.out.empty());
  }
  EXPECT_EQ(busy.Stop(), 0);
}

TEST(ServeOptions, NoCorsLeavesOutTheOpenOrigin) {
  ServerProcess server({"--no-cors", "--threads", "1"});
  const Response icon = Fetch(server.port(), "/v1/ivy.svg");
  EXPECT_EQ(icon.result_int(), 200);
  EXPECT_EQ(Field(icon, "Access-Control-Allow-Origin"), "<none>");
  // An error answer is built for a bad size, and it has to leave the header out just as the icon
  // does.
  EXPECT_EQ(Field(Fetch(server.port(), "/v1/ivy.svg?size=x"), "Access-Control-Allow-Origin"),
            "<none>");
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ServeOptions, WritesAnAccessLogLinePerRequest) {
  ServerProcess server({"--access-log", "--threads", "1"});
  Fetch(server.port(), "/v1/heidi.svg?size=20");
  Fetch(server.port(), "/missing", http::verb::head);
  // The log is read after the server has ended, when no more lines can be added. If it did not end
  // well, the checks below would have little meaning, so the test stops here.
  ASSERT_EQ(server.Stop(), 0);
  const std::string log = server.Stdout();
  EXPECT_NE(log.find("127.0.0.1 - - ["), std::string::npos) << log;
  EXPECT_NE(log.find("] \"GET /v1/heidi.svg?size=20 HTTP/1.1\" 200 "), std::string::npos) << log;
  // The size logged for a HEAD is 0, because no body bytes are sent, although the 404 would have a
  // JSON body for a GET.
  EXPECT_NE(log.find("] \"HEAD /missing HTTP/1.1\" 404 0 "), std::string::npos) << log;
  // Two requests make exactly two lines, so nothing else, such as a start-up message, may go to
  // stdout.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

}  // namespace
}  // namespace quiltmark::cli::testing
