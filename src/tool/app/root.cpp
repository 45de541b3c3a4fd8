#include "tool/app/root.hpp"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <iostream>

#include "base/quote.hpp"
#include "tool/app/completion.hpp"
#include "tool/app/help.hpp"
#include "tool/app/option_table.hpp"
#include "tool/config/config_merge.hpp"
#include "tool/files/syserr.hpp"

namespace quiltmark::cli {

namespace {

constexpr const char* kRootShort = "Generate identicons from any input string";
constexpr const char* kRootLong =
    "quiltmark is a command-line tool for generating highly recognizable identicons -\n"
    "geometric avatar images generated deterministically from any input string.\n"
    "\n"
    "Generate consistent, beautiful identicons as PNG or SVG files with customizable\n"
    "color themes, padding, and styling options.";

struct Registered {
  Command command;
  CLI::App* app = nullptr;
  std::vector<std::string> args;
};

}  // namespace

struct Tool::State {
  State(BuildInfo b, std::ostream& o, std::ostream& e) : build(std::move(b)), out(o), err(e) {}

  BuildInfo build;
  std::ostream& out;
  std::ostream& err;
  bool outIsStdout = false;  // out is std::cout, which writes to the process's standard output
  CLI::App root{"", "quiltmark"};
  std::string versionTemplate;
  std::vector<std::unique_ptr<Registered>> commands;  // in registration order
  GivenOptions given;
  bool hasVersionFlag = false;

  Registered* find(std::string_view name) const;
};

namespace {

std::string valueTypeOf(const CLI::Option* opt) {
  if (opt->get_type_size() == 0 || opt->get_items_expected_max() == 0) return {};  // a switch
  std::string t = opt->get_type_name();
  if (t == "INT" || t == "UINT") return "int";
  if (t == "FLOAT") return "float64";
  if (t == "TEXT" || t.empty()) return "string";
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  return t;
}

// A command's own options as shown in help, -h/--help last.
std::vector<FlagInfo> ownFlags(const CLI::App* app, const Command& cmd, const std::string& name) {
  std::vector<FlagInfo> flags;
  const CLI::Option* help = app->get_help_ptr();
  for (const CLI::Option* opt : app->get_options()) {
    if (opt == help || opt->get_lnames().empty()) continue;
    FlagInfo f;
    if (!opt->get_snames().empty()) f.shortName = opt->get_snames().front();
    f.longName = opt->get_lnames().front();
    f.valueType = valueTypeOf(opt);
    f.help = opt->get_description();
    std::string def = opt->get_default_str();
    if (!def.empty() && def != "0" && def != "false" && def != "[]") {
      f.defaultText = f.valueType == "string" ? util::Quote(def) : def;
    }
    for (const OptionNote& note : cmd.optionNotes) {
      if (note.name != f.longName) continue;
      f.completes = note.completes;
      f.choices = note.choices;
      f.portableHelp = note.portableHelp;
    }
    flags.push_back(std::move(f));
  }
  flags.push_back(FlagInfo{.shortName = "h", .longName = "help", .help = "help for " + name});
  return flags;
}

std::string commandName(const std::string& use) {
  return use.substr(0, use.find(' '));
}

// Flushes what was written to standard output; a write that failed is the run's failure.
// errno is cleared before the output is written (see Tool::Run), so that it tells why.
Status flushOutput(std::ostream& out) {
  if (out) out.flush();
  if (out) return {};
  const Error cause = errno != 0 ? Error(ErrnoText(errno)) : Error("write error");
  return Fail(Wrap("failed to write to stdout", cause));
}

}  // namespace

TreeInfo Tool::Tree() const {
  const State& s = *state_;
  TreeInfo t;
  t.root.name = "quiltmark";
  t.root.use = "quiltmark";
  t.root.shortDesc = kRootShort;
  t.root.longDesc = kRootLong;
  t.root.args = ArgCompletion::Commands;
  for (const OptionRow& row : GlobalOptionRows()) {
    t.globalFlags.push_back(FlagInfoOf(row));
    t.root.flags.push_back(FlagInfoOf(row));
  }
  t.root.flags.push_back(
      FlagInfo{.shortName = "h", .longName = "help", .help = "help for quiltmark"});
  if (s.hasVersionFlag) {
    t.root.flags.push_back(
        FlagInfo{.shortName = "v", .longName = "version", .help = "version for quiltmark"});
  }
  for (const auto& reg : s.commands) {
    CommandInfo c;
    c.name = reg->app->get_name();
    c.use = reg->command.use;
    c.shortDesc = reg->command.shortDesc;
    c.longDesc = reg->command.longDesc;
    c.flags = ownFlags(reg->app, reg->command, c.name);
    c.args = reg->command.args;
    t.commands.push_back(std::move(c));
  }
  std::sort(t.commands.begin(), t.commands.end(),
            [](const CommandInfo& a, const CommandInfo& b) { return a.name < b.name; });
  return t;
}

Registered* Tool::State::find(std::string_view name) const {
  for (const auto& reg : commands) {
    if (reg->app->get_name() == name) return reg.get();
  }
  return nullptr;
}

// ---- Tool

Tool::Tool(CommandSet commands, BuildInfo build)
    : Tool(commands, std::move(build), std::cout, std::cerr) {
  state_->outIsStdout = true;
}

Tool::Tool(CommandSet commands, BuildInfo build, std::ostream& out, std::ostream& err)
    : state_(std::make_unique<State>(std::move(build), out, err)) {
  State& s = *state_;
  s.root.set_help_flag("-h,--help", "help for quiltmark");
  // Global options may also follow the command's name.
  s.root.fallthrough();
  s.root.require_subcommand(0, 1);

  // 1. The version value of the root: an empty one offers no --version.
  s.versionTemplate = getVersionString(s.build);

  // 2. The tool's commands and their options.
  commands(*this);

  // 3. The global options, and the version option.
  s.given.Define(s.root);
  if (!s.build.Version.empty()) {
    s.root.set_version_flag("-v,--version", s.versionTemplate, "version for quiltmark");
    s.hasVersionFlag = true;
  }

  // 4. The version command.
  registerVersionCommand(*this);

  // The parser's own commands.
  registerHelpCommand(*this);
  registerCompletionCommand(*this);
}

Tool::~Tool() = default;

const BuildInfo& Tool::Build() const noexcept {
  return state_->build;
}

CLI::App* Tool::AddCommand(Command command) {
  State& s = *state_;
  auto reg = std::make_unique<Registered>();
  reg->command = std::move(command);
  const std::string name = commandName(reg->command.use);
  reg->app = s.root.add_subcommand(name, reg->command.shortDesc);
  reg->app->fallthrough();
  reg->app->set_help_flag("-h,--help", "help for " + name);
  // All positional arguments are collected; their count is checked before the action runs.
  reg->app->add_option("args", reg->args)->expected(0, -1);
  CLI::App* app = reg->app;
  s.commands.push_back(std::move(reg));
  return app;
}

namespace {

const CLI::App* selectedCommand(const CLI::App& root) {
  auto subs = root.get_subcommands();
  return subs.empty() ? nullptr : subs.front();
}

// The parser's complaint about words it did not expect, in the tool's own words.
std::string extrasMessage(const CLI::App& root, const CLI::ParseError& e) {
  std::vector<std::string> extras = root.remaining();
  if (extras.empty()) return e.what();
  const std::string& first = extras.front();
  if (first.size() > 1 && first.front() == '-') return "unknown flag: " + first;
  return "unknown command " + util::Quote(first) + " for \"quiltmark\"";
}

// An option given without its value ("--size: 1 required TEXT missing"), in plain words.
std::string mismatchMessage(const CLI::ParseError& e) {
  std::string what = e.what();
  auto colon = what.find(':');
  if (what.starts_with("-") && colon != std::string::npos &&
      what.find("required", colon) != std::string::npos) {
    return "flag needs an argument: " + what.substr(0, colon);
  }
  return what;
}

// How a run ends, on the tool's streams: the texts of a failure, and the status.
class RunEnd {
 public:
  RunEnd(const Tool::State& s, const TreeInfo& tree) : s_(s), tree_(tree) {}

  // "Error: " and the message, followed by the usage of the command (of the root without
  // one): status 1.
  int Failed(const std::string& message, const CLI::App* app) const {
    s_.err << "Error: " << message << "\n" << FormatUsage(tree_, infoOf(app));
    s_.out.flush();
    s_.err.flush();
    return 1;
  }
  // The same without the usage, for a failure that is not the command line's.
  int FailedAlone(const Error& error) const {
    s_.err << "Error: " << error.Message() << "\n";
    s_.err.flush();
    return 1;
  }
  // The help of the command (of the root without one).
  int Help(const CLI::App* app) const {
    errno = 0;
    s_.out << FormatHelp(tree_, infoOf(app));
    return Printed();
  }
  // The end of a run that only printed (help, version): status 0 unless the text was lost.
  int Printed() const {
    if (auto st = flushOutput(s_.out); !st) return FailedAlone(st.error());
    return 0;
  }

 private:
  const CommandInfo& infoOf(const CLI::App* app) const {
    if (app != nullptr) {
      for (const auto& c : tree_.commands) {
        if (c.name == app->get_name()) return c;
      }
    }
    return tree_.root;
  }

  const Tool::State& s_;
  const TreeInfo& tree_;
};

// The words of a command line as the parser is to see them, and the arguments after "--".
struct Words {
  std::vector<std::string> words;
  std::vector<std::string> trailing;
};

Words splitWords(int argc, const char* const* argv) {
  // "--name=" gives the option an empty value; the parser wants that as a word of its own.
  // Words after "--" are arguments whatever they look like; they are handed to the chosen
  // command after parsing.
  Words w;
  bool afterSeparator = false;
  for (int i = 0; i < argc; ++i) {
    std::string word = argv[i];
    if (afterSeparator) {
      w.trailing.push_back(std::move(word));
      continue;
    }
    if (i > 0 && word == "--") {
      afterSeparator = true;
      continue;
    }
    if (i > 0 && word.size() > 3 && word.starts_with("--") && word.back() == '=' &&
        word.find('=') == word.size() - 1) {
      w.words.push_back(word.substr(0, word.size() - 1));
      w.words.emplace_back();
      continue;
    }
    w.words.push_back(std::move(word));
  }
  return w;
}

// The argument-count rule, then the required flags of the command.
Status checkArguments(const Registered& reg, const CLI::App& chosen) {
  const Command& cmd = reg.command;
  if (cmd.exactArgs && reg.args.size() != *cmd.exactArgs) {
    return Fail(Error("accepts " + std::to_string(*cmd.exactArgs) + " arg(s), received " +
                      std::to_string(reg.args.size())));
  }
  std::vector<std::string> missing;
  for (const auto& name : cmd.requiredFlags) {
    const CLI::Option* opt = chosen.get_option_no_throw("--" + name);
    if (opt == nullptr || opt->count() == 0) missing.push_back(util::Quote(name));
  }
  if (missing.empty()) return {};
  std::string list;
  for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
  return Fail(Error("required flag(s) " + list + " not set"));
}

// Runs the command's action; what it printed must then have reached standard output in full.
Status act(const Registered& reg, const Invocation& inv) {
  errno = 0;
  Status result = [&]() -> Status {
    try {
      return reg.command.action(inv);
    } catch (const std::exception& e) {
      return Fail(Error(e.what()));
    }
  }();
  if (Status flushed = flushOutput(inv.out); result && !flushed) result = std::move(flushed);
  return result;
}

// Parses the words into the tree; gives the status of a run that ends with that (help,
// version, a word the parser refuses), or none when the chosen command is to run.
std::optional<int> parse(Tool::State& s, const std::vector<std::string>& words, const RunEnd& end) {
  std::vector<const char*> wordPtrs;
  for (const auto& w : words) wordPtrs.push_back(w.c_str());
  try {
    s.root.parse(static_cast<int>(wordPtrs.size()), wordPtrs.data());
  } catch (const CLI::CallForHelp&) {
    return end.Help(selectedCommand(s.root));
  } catch (const CLI::CallForVersion& e) {
    errno = 0;
    s.out << e.what();
    return end.Printed();
  } catch (const CLI::ExtrasError& e) {
    return end.Failed(extrasMessage(s.root, e), selectedCommand(s.root));
  } catch (const CLI::ArgumentMismatch& e) {
    return end.Failed(mismatchMessage(e), selectedCommand(s.root));
  } catch (const CLI::ParseError& e) {
    return end.Failed(e.what(), selectedCommand(s.root));
  }
  return std::nullopt;
}

}  // namespace

int Tool::Run(int argc, const char* const* argv) {
  State& s = *state_;
  const TreeInfo tree = Tree();
  const RunEnd end(s, tree);

  // Parse: the command and its options, or an answer that needs nothing more (help, version).
  errno = 0;
  if (argc <= 1) return end.Help(nullptr);
  Words words = splitWords(argc, argv);
  if (std::optional<int> ended = parse(s, words.words, end)) return *ended;
  const CLI::App* chosen = selectedCommand(s.root);
  Registered* reg = chosen != nullptr ? s.find(chosen->get_name()) : nullptr;
  if (reg == nullptr && !words.trailing.empty()) {
    return end.Failed(
        "unknown command " + util::Quote(words.trailing.front()) + " for \"quiltmark\"", nullptr);
  }
  // The root has no action of its own: it shows its help.
  if (reg == nullptr) return end.Help(nullptr);
  reg->args.insert(reg->args.end(), words.trailing.begin(), words.trailing.end());

  // Check: the environment and the configuration are loaded, then the arguments are checked.
  ConfigLoader config = LoaderWithDefaults();
  s.given.ApplyTo(config);
  if (auto st = ApplyEnvironment(config, ProcessEnv, s.err); !st) {
    return end.FailedAlone(st.error());
  }
  if (auto st = LoadConfiguration(config, s.given.ConfigFile(), s.err); !st) {
    return end.FailedAlone(st.error());
  }
  if (auto st = checkArguments(*reg, *chosen); !st) return end.Failed(st.error().Message(), chosen);

  // Act.
  const bool outIsTerminal = s.outIsStdout && ::isatty(STDOUT_FILENO) == 1;
  if (auto st = act(*reg, Invocation{reg->args, s.out, s.err, config, outIsTerminal}); !st) {
    return end.Failed(st.error().Message(), chosen);
  }
  s.err.flush();
  return 0;
}

int Execute(int argc, char** argv, CommandSet commands) {
  int status = 0;
  {
    Tool tool(commands);
    status = tool.Run(argc, argv);
  }
  std::cout.flush();
  if (status != 0) std::exit(1);
  return 0;
}

}  // namespace quiltmark::cli
