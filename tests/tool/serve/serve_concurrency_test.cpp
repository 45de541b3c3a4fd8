// Many clients at once against a server with several I/O threads and a cache small enough to
// evict: every answer holds the library's bytes, the counters add up, and the server stops
// cleanly. Under ThreadSanitizer the server itself is instrumented, and a race ends it with a
// non-zero status.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/beast/http/error.hpp>
#include <map>
#include <thread>

#include "tool/serve/serve_process.hpp"

namespace quiltmark::cli::testing {
namespace {

namespace http = boost::beast::http;

TEST(ServeConcurrency, ClientsOnManyConnectionsGetTheLibrarysBytes) {
  ServerProcess server({"--threads", "4", "--cache-size", "16KiB", "--size", "32"});
  ASSERT_NE(server.port(), 0);

  struct Expected {
    std::string target;
    std::string body;
  };
  Config bg = DefaultConfig();
  bg.BackgroundColor = "#123";
  std::vector<Expected> targets;
  for (int i = 0; i < 12; ++i) {
    const std::string v = "user" + std::to_string(i);
    targets.push_back({"/v1/" + v + ".svg", LibraryOutput(v, 32, false)});
    targets.push_back({"/v1/" + v + ".png?size=24", LibraryOutput(v, 24, true)});
    targets.push_back({"/v1/" + v + "?bg-color=%23123", LibraryOutput(v, 32, false, bg)});
  }
  targets.push_back({"/v1/hot.svg", LibraryOutput("hot", 32, false)});

  constexpr int kClients = 6;
  constexpr int kRequests = 60;
  std::atomic<int> icons{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      // Half the clients keep one connection for all their requests.
      std::optional<RawConnection> conn;
      if (c % 2 == 0) conn.emplace(server.port());
      for (int i = 0; i < kRequests; ++i) {
        const int pick = (i * 7 + c * 3) % (static_cast<int>(targets.size()) + 2);
        if (pick >= static_cast<int>(targets.size())) {
          const Response m = Fetch(server.port(), pick % 2 ? "/metrics" : "/readyz");
          EXPECT_EQ(m.result_int(), 200);
          continue;
        }
        const Expected& want = i % 5 == 0 ? targets.back() : targets[pick];
        Response r;
        if (conn) {
          conn->Send("GET " + want.target + " HTTP/1.1\r\nHost: t\r\n\r\n");
          r = conn->Read();
        } else {
          r = Fetch(server.port(), want.target);
        }
        EXPECT_EQ(r.result_int(), 200) << want.target;
        EXPECT_TRUE(r.body() == want.body) << want.target;
        icons.fetch_add(1);
      }
    });
  }
  for (auto& t : clients) t.join();

  const std::string metrics = Fetch(server.port(), "/metrics").body();
  EXPECT_EQ(MetricValue(metrics, "quiltmark_http_requests_total{route=\"icon\",code=\"200\"}"),
            icons.load());
  EXPECT_EQ(MetricValue(metrics, "quiltmark_cache_hits_total") +
                MetricValue(metrics, "quiltmark_cache_misses_total"),
            icons.load());
  EXPECT_LE(MetricValue(metrics, "quiltmark_cache_bytes"), 16 * 1024);
  EXPECT_EQ(server.Stop(), 0) << server.Stderr();
  EXPECT_EQ(server.Stderr().find("ThreadSanitizer"), std::string::npos) << server.Stderr();
}

// SIGTERM while clients on several I/O threads keep asking for new icons, two pipelined at a
// time: each connection ends after whole answers only, every answer holds the library's bytes,
// and the drain ends with nothing cut.
TEST(ServeConcurrency, ADrainUnderLoadEndsEveryConnectionBetweenAnswers) {
  ServerProcess server({"--threads", "4", "--size", "32", "--drain-timeout", "20"});
  ASSERT_NE(server.port(), 0);

  Config noCheck = DefaultConfig();
  noCheck.MaxComplexity = -1;
  constexpr int kClients = 4;
  constexpr int kMaxRounds = 2000;  // a connection the drain never ends fails, not hangs
  std::atomic<int> answered{0};
  std::atomic<int> clientsAnswered{0};  // clients with at least one answer
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      RawConnection conn(server.port());
      int round = 0;
      for (bool open = true; open && round < kMaxRounds; ++round) {
        const std::string value = "drain-" + std::to_string(c) + "-" + std::to_string(round);
        conn.Send(GetRequest("/v1/" + value + ".svg") + GetRequest("/v1/" + value + ".png"));
        for (const bool png : {false, true}) {
          Response r;
          try {
            r = conn.Read();
          } catch (const boost::system::system_error& e) {
            // The server may close between answers, never inside one.
            EXPECT_EQ(e.code(), boost::beast::http::error::end_of_stream) << e.what();
            open = false;
            break;
          }
          // Serve checks no complexity by default: every value has its icon.
          EXPECT_EQ(r.result_int(), 200) << value;
          EXPECT_TRUE(r.body() == LibraryOutput(value, 32, png, noCheck)) << value;
          answered.fetch_add(1);
          if (round == 0 && !png) clientsAnswered.fetch_add(1);
          if (!r.keep_alive()) {
            EXPECT_TRUE(conn.ClosedWithin(std::chrono::seconds(10))) << value;
            open = false;
            break;
          }
        }
      }
      EXPECT_LT(round, kMaxRounds) << "the connection outlived the drain";
    });
  }
  // Every client is under way before the signal: connected and answered, as a connection
  // still in the listen queue when the drain starts is refused, which is not what this tests.
  for (int i = 0; i < 2000 && (clientsAnswered.load() < kClients || answered.load() < 4 * kClients);
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(clientsAnswered.load(), kClients);
  EXPECT_GE(answered.load(), 4 * kClients);
  server.Signal(SIGTERM);
  for (auto& t : clients) t.join();

  EXPECT_EQ(server.Wait(), 0) << server.Stderr();
  EXPECT_NE(server.Stderr().find("Stopped\n"), std::string::npos) << server.Stderr();
  EXPECT_EQ(server.Stderr().find("ThreadSanitizer"), std::string::npos) << server.Stderr();
}

}  // namespace
}  // namespace quiltmark::cli::testing
