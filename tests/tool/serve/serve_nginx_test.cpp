// deploy/nginx.conf as shipped, run by Debian's nginx on loopback in front of two real
// servers: answers and entity tags pass through unchanged and alike from either instance, a
// repeated icon comes from nginx's cache without reaching quiltmark, and stopping one
// instance loses no request.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "tool/serve/serve_process.hpp"

namespace quiltmark::cli::testing {
namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

uint16_t freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return 0;
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Replaces the one occurrence of `from`; the example must still say what the test expects.
void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << "deploy/nginx.conf no longer contains: " << from;
  ASSERT_EQ(text.find(from, at + 1), std::string::npos) << "more than one: " << from;
  text.replace(at, from.size(), to);
}

// nginx in the foreground with deploy/nginx.conf, its ports and paths moved into `dir`.
class Nginx {
 public:
  Nginx(const TempDir& dir, uint16_t first, uint16_t second) : dir_(dir) { start(first, second); }
  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
  }
  uint16_t port() const { return port_; }
  std::string ErrorLog() const { return ReadFile(dir_ / "error.log"); }

 private:
  void start(uint16_t first, uint16_t second) {
    ASSERT_TRUE(std::filesystem::exists(kNginx))
        << kNginx << " is missing: scripts/install-deps.sh test installs Debian's nginx";
    std::string conf = ReadFile(std::string(QUILTMARK_SOURCE_DIR) + "/deploy/nginx.conf");
    port_ = freePort();
    ASSERT_NE(port_, 0);
    replaceOnce(conf, "worker_processes auto;", "worker_processes 2;");
    replaceOnce(conf, "server 127.0.0.1:8081 ", "server 127.0.0.1:" + std::to_string(first) + " ");
    replaceOnce(conf, "server 127.0.0.1:8082 ", "server 127.0.0.1:" + std::to_string(second) + " ");
    replaceOnce(conf, "listen 127.0.0.1:8080;", "listen 127.0.0.1:" + std::to_string(port_) + ";");
    replaceOnce(conf, "/var/cache/nginx/quiltmark", dir_ / "cache");
    replaceOnce(conf, "/run/quiltmark-nginx.pid", dir_ / "nginx.pid");
    replaceOnce(conf, "/var/log/nginx/quiltmark-error.log", dir_ / "error.log");
    // Its temporary files too, which Debian's build keeps under /var/lib/nginx.
    replaceOnce(conf, "http {\n",
                "http {\n  client_body_temp_path " + dir_ / "body" + ";\n  proxy_temp_path " +
                    dir_ / "proxy" + ";\n  fastcgi_temp_path " + dir_ / "fastcgi" +
                    ";\n  uwsgi_temp_path " + dir_ / "uwsgi" + ";\n  scgi_temp_path " +
                    dir_ / "scgi" + ";\n");
    WriteFile(dir_ / "nginx.conf", conf);

    // Run as root, nginx hands its workers to an unprivileged user that could not write the
    // test's directory; they stay root here instead.
    const std::string globals = ::geteuid() == 0 ? "daemon off; user root;" : "daemon off;";
    std::vector<std::string> args = {
        kNginx, "-p",   dir_.path(), "-c", dir_ / "nginx.conf", "-e", dir_ / "error.log",
        "-g",   globals};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execv(kNginx, argv.data());
      ::_exit(127);
    }
    ASSERT_GT(pid_, 0);
    for (int i = 0; i < 500; ++i) {
      if (Accepting(port_)) return;
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        FAIL() << "nginx ended at start; its log:\n" << ErrorLog();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "nginx did not listen; its log:\n" << ErrorLog();
  }

  const TempDir& dir_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

double iconRequests(uint16_t port) {
  return MetricValue(Fetch(port, "/metrics").body(),
                     "quiltmark_http_requests_total{route=\"icon\",code=\"200\"}");
}

TEST(ServeBehindNginx, CachesAnswersAndSurvivesAStoppedInstance) {
  TempDir dir;
  ServerProcess first({"--threads", "2", "--size", "48"});
  ServerProcess second({"--threads", "2", "--size", "48"});
  ASSERT_NE(first.port(), 0);
  ASSERT_NE(second.port(), 0);
  Nginx nginx(dir, first.port(), second.port());
  ASSERT_NE(nginx.port(), 0);

  // Through nginx: the first request reaches one instance, the second never does.
  const double before = iconRequests(first.port()) + iconRequests(second.port());
  const Response miss = Fetch(nginx.port(), "/v1/kate%40example.com.png");
  const Response hit = Fetch(nginx.port(), "/v1/kate%40example.com.png");
  const double after = iconRequests(first.port()) + iconRequests(second.port());
  ASSERT_EQ(miss.result_int(), 200) << nginx.ErrorLog();
  EXPECT_EQ(Field(miss, "X-Cache-Status"), "MISS");
  EXPECT_EQ(Field(hit, "X-Cache-Status"), "HIT");
  EXPECT_EQ(after - before, 1);
  EXPECT_EQ(miss.body(), LibraryOutput("kate@example.com", 48, true));
  EXPECT_EQ(hit.body(), miss.body());
  EXPECT_EQ(Field(hit, "ETag"), Field(miss, "ETag"));
  EXPECT_EQ(Field(hit, "Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(Field(hit, "Content-Type"), "image/png");

  // Either instance gives the same bytes and the same tag.
  for (const ServerProcess* s : {&first, &second}) {
    const Response direct = Fetch(s->port(), "/v1/kate%40example.com.png");
    EXPECT_EQ(direct.body(), miss.body());
    EXPECT_EQ(Field(direct, "ETag"), Field(miss, "ETag"));
  }
  const Response revalidated =
      Fetch(nginx.port(), "/v1/kate%40example.com.png", boost::beast::http::verb::get,
            {{"If-None-Match", Field(miss, "ETag")}});
  EXPECT_EQ(revalidated.result_int(), 304);

  // New icons from four clients while the first instance is stopped: none is lost.
  constexpr int kClients = 4, kPerClient = 40;
  std::atomic<int> done{0}, failed{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0, n = 0; i < kPerClient; ++n) {
        const std::string value = "failover-" + std::to_string(c) + "-" + std::to_string(n);
        if (!LibraryAccepts(value, 48)) continue;
        ++i;
        const Response r = Fetch(nginx.port(), "/v1/" + value + ".svg");
        if (r.result_int() != 200 || r.body() != LibraryOutput(value, 48, false)) {
          failed.fetch_add(1);
          ADD_FAILURE() << value << ": " << r.result_int() << " " << r.body();
        }
        done.fetch_add(1);
      }
    });
  }
  while (done.load() < kClients * kPerClient / 4) std::this_thread::yield();
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << first.Stderr();
  for (auto& t : clients) t.join();
  EXPECT_EQ(failed.load(), 0) << nginx.ErrorLog();

  // With one instance gone, every new icon comes from the other.
  const double secondBefore = iconRequests(second.port());
  for (int i = 0, n = 0; i < 10; ++n) {
    const std::string value = "after-" + std::to_string(n);
    if (!LibraryAccepts(value, 48)) continue;
    ++i;
    const Response r = Fetch(nginx.port(), "/v1/" + value + ".svg");
    EXPECT_EQ(r.result_int(), 200) << nginx.ErrorLog();
    EXPECT_EQ(r.body(), LibraryOutput(value, 48, false));
  }
  EXPECT_EQ(iconRequests(second.port()) - secondBefore, 10);
  EXPECT_EQ(second.Stop(), 0);
}

}  // namespace
}  // namespace quiltmark::cli::testing
