// The limits of the real server (connections, requests in flight) and its stopping: on
// SIGTERM it stops accepting, closes idle connections, finishes what is in flight, exits 0.
#include <gtest/gtest.h>

#include <thread>

#include "tool/serve/serve_process.hpp"

namespace quiltmark::cli::testing {
namespace {

// Waits (bounded) until /metrics shows at least `n` requests in flight, itself included.
bool waitForInFlight(uint16_t port, double n) {
  for (int i = 0; i < 400; ++i) {
    const Response r = Fetch(port, "/metrics");
    if (r.result_int() == 200 && MetricValue(r.body(), "quiltmark_http_requests_in_flight") >= n) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ServeLimits, ConnectionsBeyondTheLimitGet503AndAreClosed) {
  ServerProcess server({"--threads", "1", "--max-connections", "2"});
  RawConnection a(server.port()), b(server.port());
  a.Send(GetRequest("/healthz"));
  b.Send(GetRequest("/healthz"));
  ASSERT_EQ(a.Read().result_int(), 200);
  ASSERT_EQ(b.Read().result_int(), 200);

  RawConnection c(server.port());
  const Response refused = c.Read();
  EXPECT_EQ(refused.result_int(), 503);
  EXPECT_EQ(Field(refused, "Retry-After"), "1");
  EXPECT_EQ(refused.body(), R"({"error":"too many connections; try again"})");
  EXPECT_TRUE(c.ClosedWithin(std::chrono::seconds(5)));

  // A closed connection makes room again.
  a.Socket().close();
  bool admitted = false;
  for (int i = 0; i < 200 && !admitted; ++i) {
    RawConnection d(server.port());
    d.Send(GetRequest("/healthz"));
    admitted = d.Read().result_int() == 200;
    if (!admitted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(admitted);
  b.Send(GetRequest("/metrics"));
  EXPECT_GE(MetricValue(b.Read().body(), "quiltmark_http_connections_rejected_total"), 1);
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ServeLimits, RequestsBeyondTheInFlightLimitGet503WithRetryAfter) {
  ServerProcess server({"--threads", "2", "--max-in-flight", "2"});
  // Two requests begun and not finished hold both places.
  RawConnection a(server.port()), b(server.port());
  a.Send("GET /v1/a.svg HTTP/1.1\r\nHost: t\r\n");
  b.Send("GET /v1/b.svg HTTP/1.1\r\nHost: t\r\n");
  bool refused = false;
  for (int i = 0; i < 200 && !refused; ++i) {
    const Response r = Fetch(server.port(), "/v1/c.svg");
    if (r.result_int() == 503) {
      refused = true;
      EXPECT_EQ(Field(r, "Retry-After"), "1");
      EXPECT_EQ(r.body(), R"({"error":"too many requests in flight; try again"})");
    } else {
      ASSERT_EQ(r.result_int(), 200);  // the two had not arrived yet
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_TRUE(refused);
  a.Send("\r\n");
  b.Send("\r\n");
  EXPECT_EQ(a.Read().body(), LibraryOutput("a", 200, false));
  EXPECT_EQ(b.Read().body(), LibraryOutput("b", 200, false));
  EXPECT_EQ(Fetch(server.port(), "/v1/c.svg").result_int(), 200);
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ServeLimits, SigtermDrainsWithoutDroppingRequestsInFlight) {
  ServerProcess server({"--threads", "2", "--drain-timeout", "20"});
  RawConnection idle(server.port());
  idle.Send(GetRequest("/healthz"));
  ASSERT_EQ(idle.Read().result_int(), 200);

  // Requests in flight: begun, their last line not yet sent.
  RawConnection ready(server.port()), icon(server.port()), pipelined(server.port());
  ready.Send("GET /readyz HTTP/1.1\r\nHost: t\r\n");
  icon.Send("GET /v1/ivan.png?size=256 HTTP/1.1\r\nHost: t\r\n");
  pipelined.Send(GetRequest("/v1/judy.svg") + "GET /v1/judy.png HTTP/1.1\r\nHost: t\r\n");
  ASSERT_EQ(pipelined.Read().body(), LibraryOutput("judy", 200, false));
  ASSERT_TRUE(waitForInFlight(server.port(), 4));

  server.Signal(SIGTERM);
  bool stoppedAccepting = false;
  for (int i = 0; i < 500 && !stoppedAccepting; ++i) {
    stoppedAccepting = !Accepting(server.port());
    if (!stoppedAccepting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(stoppedAccepting);
  EXPECT_TRUE(idle.ClosedWithin(std::chrono::seconds(5)));
  EXPECT_EQ(server.Wait(std::chrono::milliseconds(200)), -1) << "stopped with requests in flight";

  ready.Send("\r\n");
  const Response draining = ready.Read();
  EXPECT_EQ(draining.result_int(), 503);
  EXPECT_EQ(draining.body(), "draining\n");
  EXPECT_FALSE(draining.keep_alive());
  ready.Socket().close();
  icon.Send("\r\n");
  const Response png = icon.Read();
  EXPECT_EQ(png.result_int(), 200);
  EXPECT_EQ(png.body(), LibraryOutput("ivan", 256, true));
  EXPECT_FALSE(png.keep_alive());
  icon.Socket().close();
  pipelined.Send("\r\n");
  EXPECT_EQ(pipelined.Read().body(), LibraryOutput("judy", 200, true));
  pipelined.Socket().close();

  EXPECT_EQ(server.Wait(), 0);
  EXPECT_NE(server.Stderr().find("Stopped\n"), std::string::npos) << server.Stderr();
}

// 256 MiB of address space holds the server and a 4096 px picture, but not libwebp's work on it:
// the request is answered 500 with the encoder's message, nothing is kept, and the server goes
// on answering.
TEST(ServeLimits, AnEncoderThatRunsOutOfMemoryIsAnErrorAnswer) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
#else
  ServerProcess server({"--threads", "1", "--max-size", "4096"}, {},
                       {"/usr/bin/prlimit", "--as=" + std::to_string(256 << 20), "--"});
  ASSERT_NE(server.port(), 0);
  for (int i = 0; i < 2; ++i) {  // the second is not answered from a cache
    const Response r = Fetch(server.port(), "/v1/alice.webp?size=4096");
    EXPECT_EQ(r.result_int(), 500);
    EXPECT_EQ(Field(r, "Content-Type"), "application/json");
    EXPECT_EQ(Field(r, "Cache-Control"), "no-store");
    EXPECT_EQ(r.body(), R"({"error":"failed to generate WebP: quiltmark: WebP rendering failed: )"
                        R"(quiltmark: WebP writer: encoding failed: out of memory"})");
  }
  const std::string metrics = Fetch(server.port(), "/metrics").body();
  EXPECT_EQ(MetricValue(metrics, "quiltmark_cache_entries"), 0);
  EXPECT_EQ(MetricValue(metrics, "quiltmark_http_requests_total{route=\"icon\",code=\"500\"}"), 2);
  EXPECT_EQ(Fetch(server.port(), "/v1/alice.webp?size=64").body(), LibraryWebP("alice", 64));
  EXPECT_EQ(server.Stop(), 0);
#endif
}

// A request that never completes holds the drain until its deadline, or until a second signal.
TEST(ServeLimits, TheDrainEndsAtItsDeadlineOrAtASecondSignal) {
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "second signal" : "deadline");
    ServerProcess server(
        {"--threads", "1", "--read-timeout", "60", "--drain-timeout", second ? "60" : "0.3"});
    RawConnection stuck(server.port());
    stuck.Send("GET /healthz HTTP/1.1\r\n");
    ASSERT_TRUE(waitForInFlight(server.port(), 2));
    const auto start = std::chrono::steady_clock::now();
    server.Signal(SIGTERM);
    if (second) {
      for (int i = 0; i < 500 && Accepting(server.port()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_EQ(server.Wait(std::chrono::milliseconds(300)), -1);
      server.Signal(SIGTERM);
    }
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_NE(server.Stderr().find("Stopped with 1 connections still open"), std::string::npos)
        << server.Stderr();
  }
}

}  // namespace
}  // namespace quiltmark::cli::testing
