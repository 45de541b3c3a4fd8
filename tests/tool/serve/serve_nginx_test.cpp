// deploy/nginx.conf as shipped, started exactly as its header and the README say, by Debian's
// nginx as an ordinary user, in front of two real servers on the ports it names: answers and
// entity tags pass through unchanged and alike from either instance, a repeated icon comes
// from nginx's cache without reaching quiltmark, and stopping one instance loses no request.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tool/serve/serve_process.hpp"

namespace quiltmark::cli::testing {
namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";
// What the file's header and the README tell a user to run, from the checkout.
constexpr std::string_view kNginxCommand =
    R"(nginx -p "$PWD/nginx-run" -c "$PWD/deploy/nginx.conf" -e stderr)";
constexpr std::string_view kFirstServer = "quiltmark serve --listen 127.0.0.1:8081 --size 64";
constexpr std::string_view kSecondServer = "quiltmark serve --listen 127.0.0.1:8082 --size 64";
constexpr uint16_t kNginxPort = 8080;

bool writeText(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Moves this process, and all it starts from now on, into a network namespace of its own with
// loopback up, so that the example's fixed ports are this test's whatever else runs on the
// machine. Without root a user namespace makes the process the owner of the new one. Gives
// why not when the system allows neither.
std::string enterOwnNetwork() {
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNET) != 0) return std::string("unshare: ") + std::strerror(errno);
  } else {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      return std::string("unshare: ") + std::strerror(errno);
    }
    if (!writeText("/proc/self/setgroups", "deny") ||
        !writeText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !writeText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
      return "cannot map the user into its namespace";
    }
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 &&
                  (ifr.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
  if (fd >= 0) ::close(fd);
  return up ? "" : std::string("cannot bring loopback up: ") + std::strerror(errno);
}

// nginx in the foreground, started with kNginxCommand from the source tree with `dir` as
// the place the user ran it; as root, the test runs it as nobody, an ordinary user.
class Nginx {
 public:
  explicit Nginx(const TempDir& dir) : dir_(dir), prefix_(dir / "nginx-run") { start(); }
  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
  }
  const std::string& Prefix() const { return prefix_; }
  // What nginx said on standard error and in its error log.
  std::string Said() const {
    return ReadFile(dir_ / "nginx.stderr") + ReadFile(prefix_ + "/error.log");
  }

 private:
  void start() {
    ASSERT_TRUE(std::filesystem::exists(kNginx))
        << kNginx << " is missing: scripts/install-deps.sh test installs Debian's nginx";
    ASSERT_EQ(::mkdir(prefix_.c_str(), 0755), 0);
    const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
    if (::geteuid() == 0) {
      ASSERT_NE(nobody, nullptr) << "no user nobody to run nginx as";
      ASSERT_EQ(::chown(prefix_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
      ASSERT_EQ(::chmod(dir_.path().c_str(), 0711), 0);
    }
    const std::string source = QUILTMARK_SOURCE_DIR;
    std::vector<std::string> args = {kNginx, "-p",    prefix_, "-c", source + "/deploy/nginx.conf",
                                     "-e",   "stderr"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string said = dir_ / "nginx.stderr";
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      const int err = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(err, 2);
      if (::chdir(dir_.path().c_str()) != 0) ::_exit(126);
      if (nobody != nullptr && (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
                                ::setuid(nobody->pw_uid) != 0)) {
        ::_exit(125);
      }
      ::execv(kNginx, argv.data());
      ::_exit(127);
    }
    ASSERT_GT(pid_, 0);
    for (int i = 0; i < 500; ++i) {
      if (Accepting(kNginxPort)) return;
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        FAIL() << "nginx ended at start (status " << st << "); it said:\n" << Said();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "nginx did not listen on " << kNginxPort << "; it said:\n" << Said();
  }

  const TempDir& dir_;
  const std::string prefix_;
  pid_t pid_ = -1;
};

// The words of a documented command line after its program's name.
std::vector<std::string> argsOf(std::string_view line) {
  std::vector<std::string> words;
  size_t at = line.find(' ');
  while (at != std::string_view::npos) {
    const size_t next = line.find(' ', at + 1);
    words.emplace_back(line.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
    at = next;
  }
  return words;
}

double iconRequests(uint16_t port) {
  return MetricValue(Fetch(port, "/metrics").body(),
                     "quiltmark_http_requests_total{route=\"icon\",code=\"200\"}");
}

TEST(ServeBehindNginx, TheExampleRunsAsDocumentedCachesAndSurvivesAStoppedInstance) {
  // The commands below are the ones users are given.
  const std::string source = QUILTMARK_SOURCE_DIR;
  const std::string conf = ReadFile(source + "/deploy/nginx.conf");
  const std::string readme = ReadFile(source + "/README.md");
  for (std::string_view line : {kNginxCommand, kFirstServer, kSecondServer}) {
    EXPECT_NE(conf.find(line), std::string::npos) << "deploy/nginx.conf does not say: " << line;
    EXPECT_NE(readme.find(line), std::string::npos) << "README.md does not say: " << line;
  }

  if (const std::string why = enterOwnNetwork(); !why.empty()) {
    // Then the machine's own loopback, where the ports may be taken by someone else.
    for (const uint16_t port : {8080, 8081, 8082}) {
      ASSERT_FALSE(Accepting(port)) << "port " << port << " is taken, and no network namespace of "
                                    << "the test's own could be made (" << why << ")";
    }
  }
  TempDir dir;
  std::vector<std::string> firstArgs = argsOf(kFirstServer), secondArgs = argsOf(kSecondServer);
  firstArgs.erase(firstArgs.begin());  // "serve", which ServerProcess runs
  secondArgs.erase(secondArgs.begin());
  // Any number of threads gives the same answers; two keep the test within two cores.
  for (auto* args : {&firstArgs, &secondArgs}) {
    args->insert(args->end(), {"--threads", "2"});
  }
  ServerProcess first(firstArgs);
  ServerProcess second(secondArgs);
  ASSERT_EQ(first.port(), 8081) << first.Stderr();
  ASSERT_EQ(second.port(), 8082) << second.Stderr();
  Nginx nginx(dir);
  if (::testing::Test::HasFatalFailure()) return;

  // Through nginx: the first request reaches one instance, the second never does.
  const double before = iconRequests(first.port()) + iconRequests(second.port());
  const Response miss = Fetch(kNginxPort, "/v1/kate%40example.com.png");
  const Response hit = Fetch(kNginxPort, "/v1/kate%40example.com.png");
  const double after = iconRequests(first.port()) + iconRequests(second.port());
  ASSERT_EQ(miss.result_int(), 200) << nginx.Said();
  EXPECT_EQ(Field(miss, "X-Cache-Status"), "MISS");
  EXPECT_EQ(Field(hit, "X-Cache-Status"), "HIT");
  EXPECT_EQ(after - before, 1);
  EXPECT_EQ(miss.body(), LibraryOutput("kate@example.com", 64, true));
  EXPECT_EQ(hit.body(), miss.body());
  EXPECT_EQ(Field(hit, "ETag"), Field(miss, "ETag"));
  EXPECT_EQ(Field(hit, "Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(Field(hit, "Content-Type"), "image/png");
  // Its cache is under the directory it was given, and it had nothing to complain of.
  EXPECT_FALSE(std::filesystem::is_empty(nginx.Prefix() + "/cache"));
  EXPECT_EQ(nginx.Said(), "");

  // Either instance gives the same bytes and the same tag.
  for (const ServerProcess* s : {&first, &second}) {
    const Response direct = Fetch(s->port(), "/v1/kate%40example.com.png");
    EXPECT_EQ(direct.body(), miss.body());
    EXPECT_EQ(Field(direct, "ETag"), Field(miss, "ETag"));
  }
  const Response revalidated =
      Fetch(kNginxPort, "/v1/kate%40example.com.png", boost::beast::http::verb::get,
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
        if (!LibraryAccepts(value, 64)) continue;
        ++i;
        const Response r = Fetch(kNginxPort, "/v1/" + value + ".svg");
        if (r.result_int() != 200 || r.body() != LibraryOutput(value, 64, false)) {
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
  EXPECT_EQ(failed.load(), 0) << nginx.Said();

  // With one instance gone, every new icon comes from the other.
  const double secondBefore = iconRequests(second.port());
  for (int i = 0, n = 0; i < 10; ++n) {
    const std::string value = "after-" + std::to_string(n);
    if (!LibraryAccepts(value, 64)) continue;
    ++i;
    const Response r = Fetch(kNginxPort, "/v1/" + value + ".svg");
    EXPECT_EQ(r.result_int(), 200) << nginx.Said();
    EXPECT_EQ(r.body(), LibraryOutput(value, 64, false));
  }
  EXPECT_EQ(iconRequests(second.port()) - secondBefore, 10);
  EXPECT_EQ(second.Stop(), 0);
}

}  // namespace
}  // namespace quiltmark::cli::testing
