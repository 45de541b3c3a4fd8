// deploy/systemd/quiltmark.service: systemd checks it (systemd-analyze verify, which needs no
// running systemd), every flag and variable it gives is one the built tool has, its stop
// outlasts the server's drain, and the server run with its flags and variables keeps within
// the system calls, address families and memory rules that the unit lets it have, seen
// through strace. Nothing here starts the unit itself: systemd is not running the tests.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "deploy/tool_flags.hpp"
#include "support/process_runner.hpp"
#include "tool/serve/serve_process.hpp"

namespace quiltmark::cli::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSystemdAnalyze = "/usr/bin/systemd-analyze";
constexpr const char* kStrace = "/usr/bin/strace";
// Where `cmake --install build --component tool` puts the tool with the default prefix.
constexpr std::string_view kInstalledTool = "/usr/local/bin/quiltmark";

std::string unitPath() {
  return std::string(QUILTMARK_SOURCE_DIR) + "/deploy/systemd/quiltmark.service";
}

// The unit's [Service] settings, each key with its values in order; comments left out.
std::multimap<std::string, std::string> serviceSettings(const std::string& text) {
  std::multimap<std::string, std::string> out;
  std::istringstream lines(text);
  std::string section;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line;
      continue;
    }
    const auto eq = line.find('=');
    if (section == "[Service]" && eq != std::string::npos) {
      out.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
  }
  return out;
}

std::string only(const std::multimap<std::string, std::string>& settings, const std::string& key) {
  EXPECT_EQ(settings.count(key), 1u) << key;
  const auto it = settings.find(key);
  return it == settings.end() ? std::string() : it->second;
}

// A command line or an assignment list as systemd splits it: at blanks, with quotes kept
// together. A unit that needs more of systemd's rules fails here rather than being misread.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : text) {
    EXPECT_NE(c, '\\') << "escapes are not read here: " << text;
    EXPECT_NE(c, '$') << "variables are not expanded here: " << text;
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) out.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) out.push_back(word);
  return out;
}

struct Unit {
  std::multimap<std::string, std::string> settings;
  std::vector<std::string> exec;            // ExecStart's words
  std::map<std::string, std::string> vars;  // Environment='s assignments
};

Unit readUnit() {
  Unit unit;
  unit.settings = serviceSettings(ReadFile(unitPath()));
  unit.exec = words(only(unit.settings, "ExecStart"));
  const auto [from, to] = unit.settings.equal_range("Environment");
  for (auto it = from; it != to; ++it) {
    for (const std::string& assignment : words(it->second)) {
      const auto eq = assignment.find('=');
      EXPECT_NE(eq, std::string::npos) << assignment;
      if (eq != std::string::npos) unit.vars[assignment.substr(0, eq)] = assignment.substr(eq + 1);
    }
  }
  return unit;
}

// The value given to a serve flag, or the help's default.
std::string flagValue(const ToolFlags& flags, const ReadArgs& args, const std::string& name) {
  if (const auto it = args.values.find(name); it != args.values.end()) return it->second;
  const auto flag = flags.flags.find(name);
  EXPECT_NE(flag, flags.flags.end()) << name;
  EXPECT_TRUE(flag != flags.flags.end() && flag->second.defaultValue) << name;
  return flag == flags.flags.end() ? "" : flag->second.defaultValue.value_or("");
}

// A time span of the unit in seconds ("15", "15s", "2min").
double seconds(const std::string& text) {
  std::smatch m;
  static const std::regex span(R"(^([0-9]+(?:\.[0-9]+)?)(s|min)?$)");
  EXPECT_TRUE(std::regex_match(text, m, span)) << "a time span not read here: " << text;
  if (m.empty()) return 0;
  return std::stod(m[1]) * (m[2] == "min" ? 60 : 1);
}

TEST(SystemdUnit, SystemdAnalyzeVerifiesIt) {
  ASSERT_TRUE(fs::exists(kSystemdAnalyze))
      << kSystemdAnalyze << " is missing: scripts/install-deps.sh test installs systemd";
  // verify wants the program of ExecStart to exist: the copy names the built tool instead,
  // and changes nothing else. Its manual page is not installed, hence --man=no.
  std::string text = ReadFile(unitPath());
  const std::string exec = "ExecStart=" + std::string(kInstalledTool) + " ";
  const auto at = text.find(exec);
  ASSERT_NE(at, std::string::npos) << "ExecStart does not start " << kInstalledTool;
  ASSERT_EQ(text.find(exec, at + 1), std::string::npos);
  text.replace(at, exec.size(), "ExecStart=" + ToolBinary() + " ");
  TempDir dir;
  WriteFile(dir / "quiltmark.service", text);
  ProcessRequest req;
  req.program = kSystemdAnalyze;
  req.args = {"verify", "--man=no", dir / "quiltmark.service"};
  req.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", dir.path()}};
  const ProcessResult r = RunProcess(req);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Warnings (an unknown key, a bad value) leave the status 0; the units it pulls in from
  // this machine are not this test's concern.
  EXPECT_EQ((r.out + r.err).find("quiltmark.service"), std::string::npos) << r.out << r.err;
}

TEST(SystemdUnit, NamesOnlyWhatTheToolHasAndOutlastsTheDrain) {
  const Unit unit = readUnit();
  ASSERT_GE(unit.exec.size(), 2u);
  EXPECT_EQ(unit.exec[0], kInstalledTool);
  EXPECT_EQ(unit.exec[1], "serve");
  const ToolFlags flags = FlagsOf("serve");
  const ReadArgs args =
      ReadCommandLine(flags, std::vector<std::string>(unit.exec.begin() + 2, unit.exec.end()));
  EXPECT_TRUE(args.unknown.empty())
      << "not flags of serve: " << ::testing::PrintToString(args.unknown);
  EXPECT_TRUE(args.positional.empty()) << ::testing::PrintToString(args.positional);

  // Each variable is the QUILTMARK_ name of a global option.
  for (const auto& [name, value] : unit.vars) {
    ASSERT_TRUE(name.starts_with("QUILTMARK_")) << name;
    std::string option = name.substr(10);
    for (char& c : option) c = c == '_' ? '-' : static_cast<char>(std::tolower(c));
    EXPECT_TRUE(flags.flags.contains(option)) << name << " names no option of serve";
  }

  EXPECT_EQ(only(unit.settings, "KillSignal"), "SIGTERM");
  EXPECT_EQ(only(unit.settings, "Restart"), "on-failure");
  EXPECT_GT(seconds(only(unit.settings, "TimeoutStopSec")),
            std::stod(flagValue(flags, args, "drain-timeout")))
      << "systemd would kill the server before its drain ends";
  // One descriptor per connection, and room for the listener, the threads' own and the
  // process's.
  EXPECT_GE(std::stoll(only(unit.settings, "LimitNOFILE")),
            std::stoll(flagValue(flags, args, "max-connections")) + 256);
}

// The sets of system calls systemd knows, expanded: "@system-service" to every call in it.
std::set<std::string> syscallSet(const std::string& group) {
  ProcessRequest req;
  req.program = kSystemdAnalyze;
  req.args = {"syscall-filter"};
  req.env = {{"PATH", "/usr/bin:/bin"}};
  const ProcessResult r = RunProcess(req);
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::vector<std::string>> groups;
  std::istringstream lines(r.out);
  std::string current;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("@")) {
      current = line;
    } else if (const auto at = line.find_first_not_of(' ');
               !current.empty() && at != std::string::npos && line[at] != '#') {
      groups[current].push_back(line.substr(at));
    }
  }
  std::set<std::string> calls;
  std::vector<std::string> todo{group};
  std::set<std::string> seen;
  while (!todo.empty()) {
    const std::string g = todo.back();
    todo.pop_back();
    if (!seen.insert(g).second) continue;
    EXPECT_TRUE(groups.contains(g)) << "systemd knows no " << g;
    for (const std::string& member : groups[g]) {
      if (member.starts_with("@")) {
        todo.push_back(member);
      } else {
        calls.insert(member);
      }
    }
  }
  return calls;
}

TEST(SystemdUnit, TheServerKeepsWithinTheSandboxTheUnitSetsUp) {
  ASSERT_TRUE(fs::exists(kSystemdAnalyze)) << "scripts/install-deps.sh test installs systemd";
  ASSERT_TRUE(fs::exists(kStrace)) << "scripts/install-deps.sh test installs strace";
  const Unit unit = readUnit();
  ASSERT_EQ(only(unit.settings, "SystemCallFilter"), "@system-service");
  const std::set<std::string> allowed = syscallSet("@system-service");
  ASSERT_GT(allowed.size(), 100u);
  const std::vector<std::string> families = words(only(unit.settings, "RestrictAddressFamilies"));
  EXPECT_EQ(only(unit.settings, "MemoryDenyWriteExecute"), "yes");

  // The unit's flags and variables, on a loopback port of the test's choosing instead of its
  // own address.
  std::vector<std::string> args;
  for (size_t i = 2; i < unit.exec.size(); ++i) {
    if (unit.exec[i] == "--listen") {
      ++i;
      continue;
    }
    args.push_back(unit.exec[i]);
  }
  std::map<std::string, std::string> env = unit.vars;
  env["ASAN_OPTIONS"] = "detect_leaks=0";  // the leak checker cannot run under a tracer
  TempDir dir;
  const std::string trace = dir / "trace.txt";
  ServerProcess server(args, env, {kStrace, "-f", "-qq", "-o", trace});
  ASSERT_NE(server.port(), 0) << server.Stderr();

  // What a service answers in its life: icons new and cached, a tag matched, errors, the
  // routes for load balancers and monitoring, the page.
  const Response icon = Fetch(server.port(), "/v1/alice%40example.com");
  EXPECT_EQ(icon.result_int(), 200);
  // The unit's variables reach the server: QUILTMARK_FORMAT=png, QUILTMARK_SIZE=64.
  EXPECT_EQ(icon.body(), LibraryOutput("alice@example.com", 64, true));
  EXPECT_EQ(Fetch(server.port(), "/v1/alice%40example.com").result_int(), 200);
  EXPECT_EQ(Fetch(server.port(), "/v1/alice%40example.com", boost::beast::http::verb::get,
                  {{"If-None-Match", Field(icon, "ETag")}})
                .result_int(),
            304);
  EXPECT_EQ(Fetch(server.port(), "/v1/bob.svg?size=128").result_int(), 200);
  EXPECT_EQ(Fetch(server.port(), "/v1/bob.svg?size=x").result_int(), 400);
  EXPECT_EQ(Fetch(server.port(), "/nothing").result_int(), 404);
  for (const char* route : {"/healthz", "/readyz", "/metrics", "/"}) {
    EXPECT_EQ(Fetch(server.port(), route).result_int(), 200) << route;
  }
  // Stopped as systemd stops it: KillSignal, within TimeoutStopSec.
  ASSERT_EQ(only(unit.settings, "KillSignal"), "SIGTERM");
  // To the server, not to strace, which started it.
  const std::string children = ReadFile("/proc/" + std::to_string(server.pid()) + "/task/" +
                                        std::to_string(server.pid()) + "/children");
  ASSERT_FALSE(children.empty()) << "strace started no server";
  ASSERT_EQ(::kill(std::stoi(children), SIGTERM), 0);
  EXPECT_EQ(server.Wait(std::chrono::seconds(
                static_cast<int>(seconds(only(unit.settings, "TimeoutStopSec"))))),
            0)
      << server.Stderr();

  // The trace: "PID name(args) = result", with a call that waits split into "name(...
  // <unfinished ...>" and "<... name resumed>".
  std::set<std::string> used, outside;
  std::vector<std::string> badFamilies, writableCode;
  std::istringstream lines(ReadFile(trace));
  static const std::regex call(R"(^[0-9]+ +([a-z0-9_]+)\((.*)$)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, call)) continue;
    const std::string name = m[1], rest = m[2];
    used.insert(name);
    if (!allowed.contains(name)) outside.insert(name);
    if (name == "socket" || name == "socketpair") {
      const std::string family = rest.substr(0, rest.find(','));
      if (std::find(families.begin(), families.end(), family) == families.end()) {
        badFamilies.push_back(line);
      }
    }
    if ((name == "mmap" || name == "mprotect" || name == "pkey_mprotect") &&
        rest.find("PROT_WRITE") != std::string::npos &&
        rest.find("PROT_EXEC") != std::string::npos) {
      writableCode.push_back(line);
    }
  }
  ASSERT_TRUE(used.contains("accept4") || used.contains("accept")) << "the trace saw no server";
  EXPECT_TRUE(badFamilies.empty()) << ::testing::PrintToString(badFamilies);
  EXPECT_TRUE(writableCode.empty()) << ::testing::PrintToString(writableCode);
  // The sanitizers' runtime makes calls of its own; the filter is for the release build.
  if (!QUILTMARK_SANITIZED) {
    EXPECT_TRUE(outside.empty()) << "calls outside @system-service: "
                                 << ::testing::PrintToString(outside);
  }
}

TEST(SystemdUnit, ReloadsOnlyOnceSighupKeepsTheServer) {
  const Unit unit = readUnit();
  ServerProcess server({"--threads", "2"});
  ASSERT_NE(server.port(), 0);
  server.Signal(SIGHUP);
  const int status = server.Wait(std::chrono::seconds(5));
  if (unit.settings.contains("ExecReload")) {
    EXPECT_EQ(status, -1) << "ExecReload sends SIGHUP, which ends the server";
    EXPECT_EQ(Fetch(server.port(), "/readyz").result_int(), 200);
  } else {
    // The unit's comment says why reload is left out; once SIGHUP keeps the server, the
    // unit's ExecReload line is to be enabled.
    EXPECT_EQ(status, 128 + SIGHUP) << "SIGHUP no longer ends the server: enable ExecReload";
  }
}

}  // namespace
}  // namespace quiltmark::cli::testing
