// The limits of the real server (connections, connections part-way through a request,
// requests in flight) and its stopping: on SIGTERM it stops accepting, closes idle
// connections, finishes what is in flight, exits 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "tool/serve/serve_process.hpp"

namespace quiltmark::cli::testing {
namespace {

constexpr const char* kReading = "quiltmark_http_connections_reading";

// Waits (bounded) until the gauge of /metrics, asked on `conn` or on a connection of its own,
// is `n`.
bool waitForGauge(uint16_t port, const char* gauge, double n, RawConnection* conn = nullptr) {
  for (int i = 0; i < 400; ++i) {
    Response r;
    if (conn) {
      conn->Send(GetRequest("/metrics"));
      r = conn->Read();
    } else {
      r = Fetch(port, "/metrics");
    }
    if (r.result_int() == 200 && MetricValue(r.body(), gauge) == n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Beyond --max-connections a connection is read briefly: a health check is answered there,
// anything else refused.
TEST(ServeLimits, BeyondTheConnectionLimitOnlyHealthIsAnswered) {
  ServerProcess server({"--threads", "1", "--max-connections", "2"});
  RawConnection a(server.port()), b(server.port());
  a.Send(GetRequest("/healthz"));
  b.Send(GetRequest("/healthz"));
  ASSERT_EQ(a.Read().result_int(), 200);
  ASSERT_EQ(b.Read().result_int(), 200);

  const std::string refusal = R"({"error":"too many connections; try again"})";
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/healthz", 200, "ok\n"},
      {"/readyz", 200, "ready\n"},
      {"/v1/a.svg", 503, refusal},
      {"/metrics", 503, refusal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    RawConnection over(server.port());
    over.Send(GetRequest(c.target));
    const Response r = over.Read();
    EXPECT_EQ(r.result_int(), c.status);
    EXPECT_EQ(r.body(), c.body);
    EXPECT_EQ(Field(r, "Retry-After"), c.status == 503 ? "1" : "<none>");
    EXPECT_FALSE(r.keep_alive());
    EXPECT_EQ(over.RestUntilClosed(std::chrono::seconds(5)), std::string());
  }
  // One that asks nothing is refused once its moment has passed.
  RawConnection silent(server.port());
  const Response refused = silent.Read();
  EXPECT_EQ(refused.result_int(), 503);
  EXPECT_EQ(Field(refused, "Retry-After"), "1");
  EXPECT_EQ(refused.body(), refusal);
  EXPECT_TRUE(silent.ClosedWithin(std::chrono::seconds(5)));
  // However many of those wait at once, a health check still gets its answer: the oldest
  // make room, refused at once, as the server reads no more than 16 of them.
  std::vector<std::unique_ptr<RawConnection>> crowd;
  for (int i = 0; i < 40; ++i) crowd.push_back(std::make_unique<RawConnection>(server.port()));
  RawConnection checker(server.port());
  checker.Send(GetRequest("/healthz"));
  EXPECT_EQ(checker.Read().body(), "ok\n");
  b.Send(GetRequest("/metrics"));
  EXPECT_GE(MetricValue(b.Read().body(), "quiltmark_http_connections_rejected_total"),
            3 + (40 + 1 - 16));
  crowd.clear();

  // A closed connection makes room again.
  a.Socket().close();
  bool admitted = false;
  for (int i = 0; i < 200 && !admitted; ++i) {
    RawConnection d(server.port());
    d.Send(GetRequest("/v1/a.svg"));
    admitted = d.Read().result_int() == 200;
    if (!admitted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(admitted);
  EXPECT_EQ(server.Stop(), 0);
}

// Connections that have sent part of a request hold no place among the requests in flight: a
// few of them more than --max-in-flight leave every request answered.
TEST(ServeLimits, HalfSentRequestsDoNotFillTheRequestsInFlight) {
  ServerProcess server({"--threads", "2", "--max-in-flight", "8"});
  std::vector<std::unique_ptr<RawConnection>> halves;
  for (int i = 0; i < 20; ++i) {
    halves.push_back(std::make_unique<RawConnection>(server.port()));
    halves.back()->Send("G");
  }
  ASSERT_TRUE(waitForGauge(server.port(), kReading, 20));
  for (const char* target : {"/healthz", "/readyz", "/v1/x.svg", "/metrics"}) {
    const Response r = Fetch(server.port(), target);
    EXPECT_EQ(r.result_int(), 200) << target << ": " << r.body();
    if (std::string_view(target) == "/metrics") {
      EXPECT_EQ(MetricValue(r.body(), "quiltmark_http_requests_in_flight"), 1);  // itself
    }
  }
  for (auto& h : halves) {
    h->Send("ET /healthz HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(h->Read().body(), "ok\n");
  }
  EXPECT_EQ(server.Stop(), 0);
}

// Beyond --max-reading the oldest connection part-way through a request is closed, without an
// answer, and the others go on. Connections are dealt to the two threads in turn, each with
// half the limit: the fifth lands beside the first.
TEST(ServeLimits, TheOldestHalfSentRequestIsClosedBeyondTheReadingLimit) {
  ServerProcess server({"--threads", "2", "--max-reading", "4"});
  RawConnection watch(server.port());
  watch.Send(GetRequest("/healthz"));
  ASSERT_EQ(watch.Read().result_int(), 200);
  std::vector<std::unique_ptr<RawConnection>> halves;
  for (int i = 0; i < 5; ++i) {
    halves.push_back(std::make_unique<RawConnection>(server.port()));
    halves.back()->Send("G");
    if (i == 3) {
      ASSERT_TRUE(waitForGauge(server.port(), kReading, 4, &watch));
    }
  }
  EXPECT_EQ(halves[0]->RestUntilClosed(std::chrono::seconds(5)), std::string());
  ASSERT_TRUE(waitForGauge(server.port(), kReading, 4, &watch));
  for (std::size_t i = 1; i < halves.size(); ++i) {
    halves[i]->Send("ET /healthz HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(halves[i]->Read().body(), "ok\n") << i;
  }
  watch.Send(GetRequest("/metrics"));
  EXPECT_EQ(MetricValue(watch.Read().body(), "quiltmark_http_connections_reading_closed_total"), 1);
  EXPECT_EQ(server.Stop(), 0);
}

// A request is in flight from its whole head to its answer: with one thread drawing large
// icons, a request on the other is one more than --max-in-flight 1, and health never is.
TEST(ServeLimits, RequestsBeyondTheInFlightLimitGet503WithRetryAfter) {
  ServerProcess server({"--threads", "2", "--max-in-flight", "1"});
  RawConnection busy(server.port()), other(server.port());  // one on each thread
  constexpr int kBusy = 40;
  std::string batch;
  for (int i = 0; i < kBusy; ++i) {
    batch += GetRequest("/v1/busy-" + std::to_string(i) + ".png?size=1024");
  }
  busy.Send(batch);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    // Between two of these the other connection may hold the one place, and then one of
    // them is the one refused.
    for (int i = 0; i < kBusy; ++i) {
      const Response r = busy.Read();
      const bool refused = r.result_int() == 503 && Field(r, "Retry-After") == "1";
      EXPECT_TRUE(r.result_int() == 200 || refused) << r.result_int();
    }
    done = true;
  });
  int refused = 0;
  while (!done.load() && refused < 3) {
    other.Send(GetRequest("/v1/c.svg") + GetRequest("/healthz"));
    const Response r = other.Read();
    if (r.result_int() == 503) {
      ++refused;
      EXPECT_EQ(Field(r, "Retry-After"), "1");
      EXPECT_EQ(r.body(), R"({"error":"too many requests in flight; try again"})");
      EXPECT_TRUE(r.keep_alive());
    } else {
      EXPECT_EQ(r.body(), LibraryOutput("c", 200, false));
    }
    EXPECT_EQ(other.Read().body(), "ok\n");
  }
  reader.join();
  EXPECT_GT(refused, 0);
  EXPECT_EQ(Fetch(server.port(), "/v1/c.svg").result_int(), 200);
  EXPECT_EQ(server.Stop(), 0);
}

// Under a descriptor limit below what --max-connections needs: a warning at start; once
// accepting fails for want of descriptors, one line says so, the open connections are still
// answered, and accepting resumes when some close.
TEST(ServeLimits, ShortOfDescriptorsItSaysSoAndServesTheOpenConnections) {
  // UBSan probes memory through a pipe of its own before it trusts a vtable; with no
  // descriptor left, every such check fails and ends the server.
  if (QUILTMARK_SANITIZED) GTEST_SKIP() << "the sanitizers' checks need descriptors of their own";
  ServerProcess server({"--threads", "1"}, {}, {"/usr/bin/prlimit", "--nofile=64:64", "--"});
  ASSERT_NE(server.port(), 0);
  const std::string start = server.Stderr();
  const std::string warning =
      "Warning: the descriptor limit (64) is below what --max-connections 4096 needs (";
  const auto at = start.find(warning);
  ASSERT_NE(at, std::string::npos) << start;
  EXPECT_GT(std::stoi(start.substr(at + warning.size())), 4096);
  EXPECT_NE(start.find("); raise it with ulimit -n or lower --max-connections\n", at),
            std::string::npos)
      << start;

  // More connections than descriptors: the last ones wait in the listen queue.
  std::vector<std::unique_ptr<RawConnection>> conns;
  for (int i = 0; i < 70; ++i) conns.push_back(std::make_unique<RawConnection>(server.port()));
  const std::string failed =
      "Warning: cannot accept connections: Too many open files (descriptor limit 64); the open "
      "connections are still served, and new ones wait until some close\n";
  auto failures = [&] {
    const std::string err = server.Stderr();
    std::size_t n = 0;
    for (auto p = err.find(failed); p != std::string::npos; p = err.find(failed, p + 1)) ++n;
    return n;
  };
  for (int i = 0; i < 500 && failures() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(failures(), 1u) << server.Stderr();
  conns[0]->Send(GetRequest("/v1/early.svg"));
  EXPECT_EQ(conns[0]->Read().body(), LibraryOutput("early", 200, false));
  // It goes on failing (every 50 ms), and says no more.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(failures(), 1u) << server.Stderr();

  // Room made, the waiting ones are taken and answered.
  conns.erase(conns.begin() + 1, conns.begin() + 41);
  conns.back()->Send(GetRequest("/healthz"));
  EXPECT_EQ(conns.back()->Read().body(), "ok\n");
  conns.clear();
  EXPECT_EQ(server.Stop(), 0) << server.Stderr();
}

// The resident memory of a process in bytes (VmRSS), or 0 when it cannot be read.
double residentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) * 1024;
  }
  return 0;
}

// A cache filled past its budget, with icons tiny or large, grows the server's memory by no
// more than the budget: what an entry counts is what it takes. Two connections, one for each
// I/O thread, each send requests in batches of 64 without waiting for the answers.
TEST(ServeLimits, AFullCacheKeepsMemoryWithinItsBudget) {
  if (QUILTMARK_SANITIZED) GTEST_SKIP() << "the sanitizers' allocator holds memory of its own";
  struct Case {
    const char* name;
    const char* format;  // of the target, with the value's number before it
    std::size_t budget;
    int requests;
    double slack;  // beyond the budget: connections, and what drawing leaves in the heap
  };
  // Counted as an entry's key, bytes and 160 more, tiny icons grew it by 1.25 times the budget.
  const std::vector<Case> cases = {
      {"tiny icons", "/v1/t%d.svg?size=1", std::size_t{16} << 20, 48000, 2.5 * (1 << 20)},
      {"large icons", "/v1/l%d.png?size=512", std::size_t{16} << 20, 2600, 4.0 * (1 << 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fixed mmap threshold keeps malloc from raising it, and then holding the blocks of
    // drawing large icons in the heap, by as much as varies from run to run.
    ServerProcess server({"--threads", "2", "--cache-size", std::to_string(c.budget)},
                         {{"GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=131072"}});
    ASSERT_NE(server.port(), 0);
    auto send = [&](int from, int to) {
      RawConnection conn(server.port());
      for (int batch = from; batch < to; batch += 64) {
        const int end = std::min(to, batch + 64);
        std::string requests;
        for (int i = batch; i < end; ++i) {
          char target[64];
          std::snprintf(target, sizeof target, c.format, i);
          requests += GetRequest(target);
        }
        conn.Send(requests);
        for (int i = batch; i < end; ++i) ASSERT_EQ(conn.Read().result_int(), 200) << i;
      }
    };
    // Both threads have drawn such icons before the baseline.
    std::thread warm([&] { send(-128, -64); });
    send(-64, 0);
    warm.join();
    const double before = residentBytes(server.pid());
    ASSERT_GT(before, 0);
    std::thread other([&] { send(c.requests / 2, c.requests); });
    send(0, c.requests / 2);
    other.join();
    const double grown = residentBytes(server.pid()) - before;

    const std::string metrics = Fetch(server.port(), "/metrics").body();
    const double held = MetricValue(metrics, "quiltmark_cache_bytes");
    EXPECT_LE(held, static_cast<double>(c.budget));
    EXPECT_GE(held, 0.9 * static_cast<double>(c.budget));  // full
    EXPECT_LT(MetricValue(metrics, "quiltmark_cache_entries"), c.requests);  // and evicting
    EXPECT_LE(grown, static_cast<double>(c.budget) + c.slack)
        << "grown " << grown << ", held " << held << ", entries "
        << MetricValue(metrics, "quiltmark_cache_entries");
    EXPECT_EQ(server.Stop(), 0) << server.Stderr();
  }
}

TEST(ServeLimits, SigtermDrainsWithoutDroppingRequestsInFlight) {
  ServerProcess server({"--threads", "2", "--drain-timeout", "20"});
  RawConnection idle(server.port());
  idle.Send(GetRequest("/healthz"));
  ASSERT_EQ(idle.Read().result_int(), 200);

  // Requests begun, their last line not yet sent.
  RawConnection ready(server.port()), icon(server.port()), pipelined(server.port());
  ready.Send("GET /readyz HTTP/1.1\r\nHost: t\r\n");
  icon.Send("GET /v1/ivan.png?size=256 HTTP/1.1\r\nHost: t\r\n");
  pipelined.Send(GetRequest("/v1/judy.svg") + "GET /v1/judy.png HTTP/1.1\r\nHost: t\r\n");
  ASSERT_EQ(pipelined.Read().body(), LibraryOutput("judy", 200, false));
  ASSERT_TRUE(waitForGauge(server.port(), kReading, 3));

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
    ASSERT_TRUE(waitForGauge(server.port(), kReading, 1));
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
