// deploy/kubernetes/*.yaml, parsed as Kubernetes would read them and held to what the built
// tool has: the Deployment's flags, variables, port and probe routes (and the server run
// with them), the Service and the autoscaler pointing at it, and the indexed Job, whose
// every index is run with the tool, its volumes as local folders, the union of their output
// compared with one run over the whole list. No cluster is involved.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>

#include "deploy/tool_flags.hpp"
#include "support/process_runner.hpp"
#include "tool/serve/serve_process.hpp"

namespace quiltmark::cli::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInstalledTool = "/usr/local/bin/quiltmark";
// What the server holds beyond its cache, measured with bench/serve_memory.sh: 42 MiB with a
// full cache of 1024-pixel PNG icons, 27 MiB for 4096 open connections.
constexpr uint64_t kBeyondCache = uint64_t{70} << 20;

fs::path manifestDir() {
  return fs::path(QUILTMARK_SOURCE_DIR) / "deploy" / "kubernetes";
}

// Every document of every manifest, with the file it is in.
struct Manifest {
  fs::path file;
  YAML::Node doc;
};
std::vector<Manifest> allManifests() {
  std::vector<Manifest> out;
  for (const auto& e : fs::directory_iterator(manifestDir())) {
    if (e.path().extension() != ".yaml") continue;
    try {
      for (const YAML::Node& doc : YAML::LoadAllFromFile(e.path())) {
        if (doc.IsNull()) continue;
        EXPECT_TRUE(doc["apiVersion"] && doc["kind"] && doc["metadata"]["name"]) << e.path();
        out.push_back({e.path(), doc});
      }
    } catch (const YAML::Exception& ex) {
      ADD_FAILURE() << e.path() << ": " << ex.what();
    }
  }
  return out;
}

// The one document of that kind.
Manifest only(const std::string& kind) {
  std::vector<Manifest> found;
  for (Manifest& m : allManifests()) {
    if (m.doc["kind"].as<std::string>() == kind) found.push_back(m);
  }
  EXPECT_EQ(found.size(), 1u) << kind;
  return found.empty() ? Manifest{} : found.front();
}

std::vector<std::string> strings(const YAML::Node& seq) {
  std::vector<std::string> out;
  for (const YAML::Node& n : seq) out.push_back(n.as<std::string>());
  return out;
}

YAML::Node onlyContainer(const YAML::Node& podSpec) {
  EXPECT_EQ(podSpec["containers"].size(), 1u);
  return podSpec["containers"][0];
}

// A memory quantity in bytes ("192Mi", "1G", "512").
uint64_t bytesOf(const std::string& q) {
  std::smatch m;
  EXPECT_TRUE(std::regex_match(q, m, std::regex(R"(^([0-9]+)(Ki|Mi|Gi|k|M|G)?$)"))) << q;
  if (m.empty()) return 0;
  const std::map<std::string, uint64_t> unit = {{"", 1},          {"Ki", 1 << 10}, {"Mi", 1 << 20},
                                                {"Gi", 1 << 30},  {"k", 1000},     {"M", 1000000},
                                                {"G", 1000000000}};
  return std::stoull(m[1]) * unit.at(m[2]);
}

// A CPU quantity in CPUs ("2", "500m").
double cpusOf(const std::string& q) {
  return q.ends_with('m') ? std::stod(q.substr(0, q.size() - 1)) / 1000 : std::stod(q);
}

// --cache-size's text in bytes, as the tool reads it (1024-based units).
uint64_t cacheBytes(const std::string& text) {
  std::smatch m;
  EXPECT_TRUE(std::regex_match(text, m, std::regex(R"(^([0-9]+) *([kKmMgG]?)(i?[bB])?$)"))) << text;
  if (m.empty()) return 0;
  const int shift = std::string("kmg").find(static_cast<char>(std::tolower(m[2].str()[0])));
  return std::stoull(m[1]) << (m[2].length() == 0 ? 0 : 10 * (shift + 1));
}

// The container port that a probe's or a Service's port names: a number, or a port's name.
int64_t containerPort(const YAML::Node& container, const YAML::Node& port) {
  for (const YAML::Node& p : container["ports"]) {
    if (p["name"] && p["name"].as<std::string>() == port.as<std::string>()) {
      return p["containerPort"].as<int64_t>();
    }
  }
  return std::stoll(port.as<std::string>());
}

// The flag's value as given, or the help's default.
std::string valueOf(const ToolFlags& flags, const ReadArgs& args, const std::string& name) {
  if (const auto it = args.values.find(name); it != args.values.end()) return it->second;
  const auto& flag = flags.flags.at(name);
  EXPECT_TRUE(flag.defaultValue) << name;
  return flag.defaultValue.value_or("");
}

// Each variable of the container's env with a value is the QUILTMARK_ name of an option.
void expectOptionVariables(const YAML::Node& container, const ToolFlags& flags,
                           const std::vector<std::string>& others) {
  for (const YAML::Node& e : container["env"]) {
    const std::string name = e["name"].as<std::string>();
    if (std::find(others.begin(), others.end(), name) != others.end()) continue;
    ASSERT_TRUE(name.starts_with("QUILTMARK_")) << name;
    std::string option = name.substr(10);
    for (char& c : option) c = c == '_' ? '-' : static_cast<char>(std::tolower(c));
    EXPECT_TRUE(flags.flags.contains(option)) << name << " names no option";
  }
}

std::map<std::string, std::string> plainEnv(const YAML::Node& container) {
  std::map<std::string, std::string> out;
  for (const YAML::Node& e : container["env"]) {
    if (e["value"]) out[e["name"].as<std::string>()] = e["value"].as<std::string>();
  }
  return out;
}

void expectLockedDown(const YAML::Node& podSpec, const YAML::Node& container) {
  const bool nonRoot = (podSpec["securityContext"]["runAsNonRoot"] &&
                        podSpec["securityContext"]["runAsNonRoot"].as<bool>()) ||
                       (container["securityContext"]["runAsNonRoot"] &&
                        container["securityContext"]["runAsNonRoot"].as<bool>());
  EXPECT_TRUE(nonRoot);
  EXPECT_TRUE(container["securityContext"]["readOnlyRootFilesystem"].as<bool>(false));
  EXPECT_FALSE(container["securityContext"]["allowPrivilegeEscalation"].as<bool>(true));
  EXPECT_EQ(container["command"].size(), 1u);
  EXPECT_EQ(container["command"][0].as<std::string>(""), kInstalledTool);
}

TEST(KubernetesDeployment, ServesOnItsPortWithTheProbesFlagsAndMemoryTheToolHas) {
  const Manifest deployment = only("Deployment");
  const YAML::Node pod = deployment.doc["spec"]["template"]["spec"];
  const YAML::Node container = onlyContainer(pod);
  expectLockedDown(pod, container);
  const std::vector<std::string> words = strings(container["args"]);
  ASSERT_FALSE(words.empty());
  ASSERT_EQ(words[0], "serve");
  const ToolFlags flags = FlagsOf("serve");
  const ReadArgs args = ReadCommandLine(flags, {words.begin() + 1, words.end()});
  EXPECT_TRUE(args.unknown.empty()) << ::testing::PrintToString(args.unknown);
  EXPECT_TRUE(args.positional.empty()) << ::testing::PrintToString(args.positional);
  expectOptionVariables(container, flags, {});

  // It listens where the pod's port, the probes and so the Service look, on every address.
  const std::string listen = valueOf(flags, args, "listen");
  const auto colon = listen.rfind(':');
  EXPECT_EQ(listen.substr(0, colon), "0.0.0.0") << "a pod's loopback is reached by no one";
  const int64_t port = std::stoll(listen.substr(colon + 1));
  ASSERT_EQ(container["ports"].size(), 1u);
  EXPECT_EQ(container["ports"][0]["containerPort"].as<int64_t>(), port);
  const std::map<std::string, std::string> probes = {{"livenessProbe", "/healthz"},
                                                     {"readinessProbe", "/readyz"}};
  for (const auto& [probe, path] : probes) {
    EXPECT_EQ(container[probe]["httpGet"]["path"].as<std::string>(""), path) << probe;
    EXPECT_EQ(containerPort(container, container[probe]["httpGet"]["port"]), port) << probe;
  }
  EXPECT_GT(pod["terminationGracePeriodSeconds"].as<double>(30),
            std::stod(valueOf(flags, args, "drain-timeout")))
      << "the pod would be killed before its drain ends";

  // The memory limit covers the cache budget and what the server holds beyond it.
  const YAML::Node resources = container["resources"];
  const uint64_t limit = bytesOf(resources["limits"]["memory"].as<std::string>(""));
  EXPECT_GE(limit, cacheBytes(valueOf(flags, args, "cache-size")) + kBeyondCache);
  EXPECT_LE(bytesOf(resources["requests"]["memory"].as<std::string>("")), limit);
  const double cpus = cpusOf(resources["limits"]["cpu"].as<std::string>("0"));
  EXPECT_LE(cpusOf(resources["requests"]["cpu"].as<std::string>("0")), cpus);
  // Without --threads the server takes one per CPU of the node, whatever the limit.
  ASSERT_TRUE(args.values.contains("threads"));
  EXPECT_LE(std::stod(args.values.at("threads")), std::ceil(cpus));

  // Run with its flags and variables (on a loopback port of the test's), the server answers
  // its probes and draws with the variables' settings.
  std::vector<std::string> serverArgs;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "--listen") {
      ++i;
    } else {
      serverArgs.push_back(words[i]);
    }
  }
  ServerProcess server(serverArgs, plainEnv(container));
  ASSERT_NE(server.port(), 0);
  for (const auto& [probe, path] : probes) {
    EXPECT_EQ(Fetch(server.port(), path).result_int(), 200) << path;
  }
  const auto env = plainEnv(container);
  const int64_t size = env.contains("QUILTMARK_SIZE") ? std::stoll(env.at("QUILTMARK_SIZE")) : 200;
  const Response icon = Fetch(server.port(), "/v1/alice.svg");
  EXPECT_EQ(icon.result_int(), 200);
  EXPECT_EQ(icon.body(), LibraryOutput("alice", size, false));
  EXPECT_EQ(server.Stop(), 0);
}

TEST(KubernetesDeployment, TheServiceAndTheAutoscalerReachIt) {
  const Manifest deployment = only("Deployment");
  const YAML::Node spec = deployment.doc["spec"];
  const YAML::Node container = onlyContainer(spec["template"]["spec"]);
  const YAML::Node labels = spec["template"]["metadata"]["labels"];

  // The Service selects the pods (and only what the Deployment's selector does) and sends
  // to the container's port.
  const Manifest service = only("Service");
  ASSERT_TRUE(service.doc["spec"]["selector"].IsMap());
  for (const auto& kv : service.doc["spec"]["selector"]) {
    const std::string key = kv.first.as<std::string>(), value = kv.second.as<std::string>();
    EXPECT_EQ(labels[key].as<std::string>(""), value) << key;
    EXPECT_EQ(spec["selector"]["matchLabels"][key].as<std::string>(""), value) << key;
  }
  ASSERT_GE(service.doc["spec"]["ports"].size(), 1u);
  for (const YAML::Node& p : service.doc["spec"]["ports"]) {
    EXPECT_EQ(containerPort(container, p["targetPort"]),
              container["ports"][0]["containerPort"].as<int64_t>());
  }

  // The autoscaler scales this Deployment, on resources its container requests (a
  // utilization is a share of the request).
  const Manifest hpa = only("HorizontalPodAutoscaler");
  const YAML::Node target = hpa.doc["spec"]["scaleTargetRef"];
  EXPECT_EQ(target["kind"].as<std::string>(""), "Deployment");
  EXPECT_EQ(target["apiVersion"].as<std::string>(""),
            deployment.doc["apiVersion"].as<std::string>());
  EXPECT_EQ(target["name"].as<std::string>(""),
            deployment.doc["metadata"]["name"].as<std::string>());
  EXPECT_GE(hpa.doc["spec"]["minReplicas"].as<int>(0), 1);
  EXPECT_LE(hpa.doc["spec"]["minReplicas"].as<int>(0), hpa.doc["spec"]["maxReplicas"].as<int>(0));
  ASSERT_GE(hpa.doc["spec"]["metrics"].size(), 1u);
  for (const YAML::Node& m : hpa.doc["spec"]["metrics"]) {
    ASSERT_EQ(m["type"].as<std::string>(""), "Resource");
    const std::string resource = m["resource"]["name"].as<std::string>("");
    EXPECT_TRUE(container["resources"]["requests"][resource]) << resource << " is not requested";
  }
}

// Kubernetes' $(NAME) in an argument: the container's variable of that name.
std::string expand(std::string text, const std::map<std::string, std::string>& env) {
  static const std::regex ref(R"(\$\(([A-Za-z_][A-Za-z0-9_]*)\))");
  std::smatch m;
  while (std::regex_search(text, m, ref)) {
    EXPECT_TRUE(env.contains(m[1])) << "$(" << m[1] << ") names no variable of the container";
    text.replace(m.position(), m.length(), env.contains(m[1]) ? env.at(m[1]) : "");
  }
  return text;
}

std::map<std::string, std::string> filesUnder(const fs::path& dir) {
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out[e.path().filename()] = ReadFile(e.path());
  }
  return out;
}

TEST(KubernetesBatchJob, ItsIndexesTogetherWriteWhatOneRunWrites) {
  const Manifest job = only("Job");
  const YAML::Node spec = job.doc["spec"];
  EXPECT_EQ(spec["completionMode"].as<std::string>(""), "Indexed");
  const int completions = spec["completions"].as<int>(0);
  ASSERT_GE(completions, 2);
  const YAML::Node pod = spec["template"]["spec"];
  const YAML::Node container = onlyContainer(pod);
  expectLockedDown(pod, container);
  std::map<std::string, std::string> env = plainEnv(container);
  EXPECT_EQ(env["QUILTMARK_SHARDS"], std::to_string(completions))
      << "QUILTMARK_SHARDS must be the Job's completions";
  // The index comes from the pod's annotation, which the Job controller sets.
  bool indexFromPod = false;
  for (const YAML::Node& e : container["env"]) {
    indexFromPod |= e["name"].as<std::string>() == "JOB_COMPLETION_INDEX" &&
                    e["valueFrom"]["fieldRef"]["fieldPath"].as<std::string>("") ==
                        "metadata.annotations['batch.kubernetes.io/job-completion-index']";
  }
  EXPECT_TRUE(indexFromPod);

  const std::vector<std::string> words = strings(container["args"]);
  ASSERT_FALSE(words.empty());
  ASSERT_EQ(words[0], "batch");
  const ToolFlags flags = FlagsOf("batch");
  const ReadArgs args = ReadCommandLine(flags, {words.begin() + 1, words.end()});
  EXPECT_TRUE(args.unknown.empty()) << ::testing::PrintToString(args.unknown);
  ASSERT_EQ(args.positional.size(), 1u);
  EXPECT_EQ(args.values.count("shard") ? args.values.at("shard") : "", "auto");
  expectOptionVariables(container, flags, {"JOB_COMPLETION_INDEX", "QUILTMARK_SHARDS"});

  // Each volume as a folder of the test's; the input's is the ConfigMap that the file's
  // header makes from examples/users.txt.
  TempDir root;
  std::map<std::string, fs::path> volumes;  // name -> folder
  for (const YAML::Node& v : pod["volumes"]) {
    const std::string name = v["name"].as<std::string>();
    volumes[name] = fs::path(root.path()) / name;
    fs::create_directories(volumes[name]);
    if (v["configMap"]) {
      const std::string map = v["configMap"]["name"].as<std::string>();
      const std::string key = fs::path(args.positional[0]).filename();
      EXPECT_NE(ReadFile(job.file).find("kubectl create configmap " + map + " --from-file=" + key +
                                        "=examples/users.txt"),
                std::string::npos)
          << "the header does not make the ConfigMap " << map;
      fs::copy_file(fs::path(QUILTMARK_SOURCE_DIR) / "examples" / "users.txt", volumes[name] / key);
    }
    if (v["persistentVolumeClaim"]) {
      const Manifest claim = only("PersistentVolumeClaim");
      EXPECT_EQ(v["persistentVolumeClaim"]["claimName"].as<std::string>(),
                claim.doc["metadata"]["name"].as<std::string>());
    }
  }
  // A path of the pod as a path of the test's: under a volume's mount, or a failure.
  const auto local = [&](const std::string& path, bool writes) -> std::string {
    for (const YAML::Node& m : container["volumeMounts"]) {
      const std::string at = m["mountPath"].as<std::string>() + "/";
      if (!path.starts_with(at)) continue;
      EXPECT_FALSE(writes && m["readOnly"].as<bool>(false)) << path << " is on a read-only mount";
      EXPECT_TRUE(volumes.contains(m["name"].as<std::string>())) << m["name"];
      return (volumes[m["name"].as<std::string>()] / path.substr(at.size())).string();
    }
    ADD_FAILURE() << path << " is on no volume: the root file system is read-only";
    return path;
  };

  // The Job's command line with the pod's variables and the test's folders.
  const auto commandLine = [&](const std::map<std::string, std::string>& vars) {
    std::vector<std::string> line{"batch"};
    for (size_t i = 1; i < words.size(); ++i) {
      std::string w = expand(words[i], vars);
      if (w == args.positional[0]) w = local(w, false);
      if ((words[i - 1] == "--output-dir" || words[i - 1] == "-d")) w = local(w, true);
      line.push_back(w);
    }
    return line;
  };
  std::map<std::string, std::string> got;
  for (int k = 0; k < completions; ++k) {
    SCOPED_TRACE(k);
    std::map<std::string, std::string> vars = env;
    vars["JOB_COMPLETION_INDEX"] = std::to_string(k);
    ProcessRequest req;
    req.program = ToolBinary();
    req.args = commandLine(vars);
    req.env = vars;
    req.env["HOME"] = root.path();
    req.env["PATH"] = "/usr/bin:/bin";
    req.cwd = root.path();
    const ProcessResult r = RunProcess(req);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  for (const auto& [volume, dir] : volumes) {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (!e.is_directory()) continue;
      for (auto& [name, bytes] : filesUnder(e.path())) {
        EXPECT_TRUE(got.emplace(name, bytes).second) << name << " is in two shards";
      }
    }
  }

  // One run over the whole list with the same settings.
  std::vector<std::string> whole = {"batch", local(args.positional[0], false), "--output-dir",
                                    (fs::path(root.path()) / "whole").string()};
  for (const auto& [name, value] : args.values) {
    if (name == "output-dir" || name == "shard") continue;
    whole.push_back("--" + name);
    if (flags.flags.at(name).takesValue) whole.push_back(value);
  }
  ProcessRequest req;
  req.program = ToolBinary();
  req.args = whole;
  req.env = {{"HOME", root.path()}, {"PATH", "/usr/bin:/bin"}};
  req.cwd = root.path();
  const ProcessResult r = RunProcess(req);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto want = filesUnder(fs::path(root.path()) / "whole");
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace quiltmark::cli::testing
