/*
 * Builds the command tree on CLI11 and carries one command line through it. Constructing a Tool
 * resets the process-wide loader, registers the commands and defines the global options, whose
 * callbacks write into State while the loader gets bindings that read those fields back. Run
 * rewrites the words, parses them, loads the configuration, checks arguments and required flags,
 * then calls the action and returns 0 or 1. Help, usage and completion come from a TreeInfo built
 * from the registrations, not from CLI11's own formatter. Since the bindings point into State, the
 * loader must be cleared before State goes away.
 */
#include "cli/root.hpp"

#include <pwd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <iostream>

#include "cli/command_tree.hpp"
#include "cli/completion.hpp"
#include "cli/config_loader.hpp"
#include "cli/syserr.hpp"
#include "util/quote.hpp"

namespace quiltmark::cli {

// ---- process-wide loader

ConfigLoader& Loader() {
  // The object is created on first use and stays at one address; a Tool replaces its contents by
  // assignment, so references to it remain valid across tools.
  static ConfigLoader loader;
  return loader;
}

// ---- the tree

namespace {

constexpr const char* kRootShort = "Generate identicons from any input string";
constexpr const char* kRootLong =
    "quiltmark is a command-line tool for generating highly recognizable identicons -\n"
    "geometric avatar images generated deterministically from any input string.\n"
    "\n"
    "Generate consistent, beautiful identicons as PNG or SVG files with customizable\n"
    "color themes, padding, and styling options.";

// The parser writes positional arguments straight into args, so an entry must not move once its
// option is added. That is why State keeps entries behind unique_ptr. The app itself belongs to
// the root parser.
struct Registered {
  Command command;
  CLI::App* app = nullptr;
  std::vector<std::string> args;
};

// A global option as shown in help and completion.
struct GlobalOption {
  FlagInfo info;
};

}  // namespace

// Option callbacks and bindings capture a pointer to this object, so it lives on the heap and
// keeps its address for the Tool's whole life.
struct Tool::State {
  State(BuildInfo b, std::ostream& o, std::ostream& e) : build(std::move(b)), out(o), err(e) {}

  BuildInfo build;
  std::ostream& out;
  std::ostream& err;
  CLI::App root{"", "quiltmark"};
  std::string versionTemplate;
  std::vector<std::unique_ptr<Registered>> commands;  // in registration order
  std::vector<GlobalOption> globals;                  // in definition order
  // Set only when the version option was defined, so that help does not list an option the parser
  // would refuse.
  bool hasVersionFlag = false;

  // Values of the global options as parsed.
  std::string cfgFile;
  // The defaults of these fields are written again in defineGlobalOptions, as help text and as the
  // loader's fallback; a change has to be made in all of these places.
  int64_t size = 200;
  FormatFlag format{"svg"};
  double padding = 0.08;
  double colorSaturation = 0.5;
  double grayscaleSaturation = 0.0;
  std::string bgColor;
  std::vector<std::string> hueRestrictions;
  std::string colorLightness = "0.4,0.8";
  std::string grayscaleLightness = "0.3,0.9";
  int64_t pngSupersampling = 8;

  TreeInfo tree() const;
  Registered* find(std::string_view name) const;
  Status initConfig();
  void defineGlobalOptions();
};

namespace {

std::string flagDisplayName(const FlagInfo& f) {
  return f.shortName.empty() ? "--" + f.longName : "-" + f.shortName + ", --" + f.longName;
}

// Called from option callbacks while the parser runs. The exception is a CLI::ParseError, so it
// reaches the last catch clause in Run and is printed with the usage.
[[noreturn]] void badValue(const FlagInfo& f, const std::string& text, std::string_view why) {
  throw CLI::ValidationError("invalid argument " + util::Quote(text) + " for " +
                             util::Quote(flagDisplayName(f)) + " flag: " + std::string(why));
}

std::string valueTypeOf(const CLI::Option* opt) {
  // A type size of zero marks a plain switch that takes no value, so help shows no type for it.
  if (opt->get_type_size() == 0) return {};
  std::string t = opt->get_type_name();
  if (t == "INT" || t == "UINT") return "int";
  if (t == "FLOAT") return "float64";
  if (t == "TEXT" || t.empty()) return "string";
  // The lambda takes unsigned char because std::tolower is undefined for negative char values.
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  return t;
}

// A command's own options as shown in help, -h/--help last.
std::vector<FlagInfo> ownFlags(const CLI::App* app, const std::string& name) {
  std::vector<FlagInfo> flags;
  const CLI::Option* help = app->get_help_ptr();
  for (const CLI::Option* opt : app->get_options()) {
    // The positional "args" option has no long name and is dropped here. The help option is
    // skipped because it is appended by hand below.
    if (opt == help || opt->get_lnames().empty()) continue;
    FlagInfo f;
    if (!opt->get_snames().empty()) f.shortName = opt->get_snames().front();
    f.longName = opt->get_lnames().front();
    f.valueType = valueTypeOf(opt);
    f.help = opt->get_description();
    std::string def = opt->get_default_str();
    // Defaults that amount to zero, false or an empty list are not shown, and texts are shown in
    // quotes.
    if (!def.empty() && def != "0" && def != "false" && def != "[]") {
      f.defaultText = f.valueType == "string" ? util::Quote(def) : def;
    }
    flags.push_back(std::move(f));
  }
  flags.push_back(FlagInfo{"h", "help", "", "", "help for " + name, {}});
  return flags;
}

// Works by command name, so a new command gets no argument completion until it is listed here.
ArgCompletion argCompletionOf(const std::string& name) {
  if (name == "help") return ArgCompletion::Commands;
  if (name == "completion") return ArgCompletion::Shells;
  if (name == "batch") return ArgCompletion::Files;
  return ArgCompletion::Nothing;
}

// "help [command]" gives "help". Without a space, find returns npos and the whole text is the
// name.
std::string commandName(const std::string& use) {
  return use.substr(0, use.find(' '));
}

// Flushes what was written to standard output; a write that failed is the run's failure.
// errno is cleared before the output is written (see Tool::Run), so that it tells why.
Status flushOutput(std::ostream& out) {
  // The state is tested again after the flush because buffered text may fail only when it is
  // really written.
  if (out) out.flush();
  if (out) return {};
  // A stream can fail without a system error behind it; errno is then still 0 and a general text
  // is used.
  const Error cause = errno != 0 ? Error(ErrnoText(errno)) : Error("write error");
  return Fail(Wrap("failed to write to stdout", cause));
}

// Integer and floating-point option values; the loader's look-ups are more lenient.
int64_t parseIntFlag(const FlagInfo& f, const std::string& text) {
  std::string_view v = text;
  // std::from_chars accepts a minus sign but no plus sign, so "+64" has to lose its plus to be
  // read as 64.
  if (v.starts_with('+')) v.remove_prefix(1);
  int64_t out = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  // Leftover characters are checked before the range. "12x" stops after two of three characters
  // and is not an integer, whereas twenty nines are consumed in full, pass this test and are
  // reported as out of range below.
  if (v.empty() || ec == std::errc::invalid_argument || ptr != v.data() + v.size()) {
    badValue(f, text, "not an integer");
  }
  if (ec == std::errc::result_out_of_range) badValue(f, text, "value out of range");
  return out;
}

double parseFloatFlag(const FlagInfo& f, const std::string& text) {
  auto v = ParseFloatText(text);
  if (!v) badValue(f, text, "not a number");
  return *v;
}

Result<std::string> homeDir() {
  // An empty HOME counts as unset, and the password database entry of the real user is tried next.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = ::getpwuid(::getuid());
      pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0') {
    // Copied because getpwuid returns storage that a later call may overwrite.
    return std::string(pw->pw_dir);
  }
  return Fail(Error("$HOME is not defined"));
}

}  // namespace

// Rebuilt on each call from what is registered at that moment, including options a command added
// to its parser after AddCommand returned.
TreeInfo Tool::State::tree() const {
  TreeInfo t;
  t.root.name = "quiltmark";
  t.root.use = "quiltmark";
  t.root.shortDesc = kRootShort;
  t.root.longDesc = kRootLong;
  t.root.args = ArgCompletion::Commands;
  // Each global option goes into two lists: the one shared by the whole tree and the root's own
  // flags.
  for (const auto& g : globals) {
    t.globalFlags.push_back(g.info);
    t.root.flags.push_back(g.info);
  }
  t.root.flags.push_back(FlagInfo{"h", "help", "", "", "help for quiltmark", {}});
  if (hasVersionFlag) {
    t.root.flags.push_back(FlagInfo{"v", "version", "", "", "version for quiltmark", {}});
  }
  for (const auto& reg : commands) {
    CommandInfo c;
    c.name = reg->app->get_name();
    c.use = reg->command.use;
    c.shortDesc = reg->command.shortDesc;
    c.longDesc = reg->command.longDesc;
    c.flags = ownFlags(reg->app, c.name);
    c.args = argCompletionOf(c.name);
    t.commands.push_back(std::move(c));
  }
  // Only this copy is sorted by name; the State's list keeps registration order.
  std::sort(t.commands.begin(), t.commands.end(),
            [](const CommandInfo& a, const CommandInfo& b) { return a.name < b.name; });
  return t;
}

// The pointer stays valid when more commands are added, since the vector holds pointers to the
// entries. An unknown name gives null.
Registered* Tool::State::find(std::string_view name) const {
  for (const auto& reg : commands) {
    if (reg->app->get_name() == name) return reg.get();
  }
  return nullptr;
}

// Two local helpers do the work: add defines the parser option and its help entry, and bind ties
// the option to a loader key with a fallback value.
void Tool::State::defineGlobalOptions() {
  ConfigLoader& loader = Loader();
  // Each option: its help entry, how its text is taken in, its key and its default.
  auto add = [&](FlagInfo info, std::function<void(const FlagInfo&, const std::string&)> take,
                 bool list = false) {
    std::string names = info.shortName.empty() ? "--" + info.longName
                                               : "-" + info.shortName + ",--" + info.longName;
    CLI::Option* opt = nullptr;
    if (list) {
      // Exactly one value per occurrence (its entries are split by `take`); a repeated option
      // adds to the list.
      opt = root.add_option_function<std::vector<std::string>>(
          names,
          [take, info](const std::vector<std::string>& values) {
            // take and info are captured by value because add has long returned when the parser
            // calls this.
            for (const auto& v : values) take(info, v);
          },
          info.help);
      opt->expected(1)->allow_extra_args(false)->multi_option_policy(
          CLI::MultiOptionPolicy::TakeAll);
    } else {
      opt = root.add_option_function<std::string>(
          names, [take, info](const std::string& v) { take(info, v); }, info.help);
      // With "--size=1 --size=2" the callback receives only "2".
      opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
    // Moving info has to come last, since the names, the callback and the help text above are all
    // made from it.
    globals.push_back(GlobalOption{std::move(info)});
    return opt;
  };
  auto bind = [&](std::string key, CLI::Option* opt, std::function<Value()> value, Value fallback) {
    loader.SetDefault(key, std::move(fallback));
    // The first function tells whether the option appeared on the command line, which keeps a
    // field's initial value from passing for a user's choice. Both functions are called later and
    // read the state as it is then, so binding before parsing works.
    loader.BindFlag(key, FlagBinding{[opt] { return opt->count() > 0; }, std::move(value)});
  };

  // Not bound to a key: the path is needed to find the configuration in the first place, and
  // initConfig reads the field directly.
  add({"", "config", "string", "", "config file (default is $HOME/.quiltmark.yaml)", {}},
      [this](const FlagInfo&, const std::string& v) { cfgFile = v; });

  // The variable is reused for each bound option. bind copies the pointer into its function, so a
  // later assignment does not change earlier bindings.
  auto* o = add({"s", "size", "int", "200", "Size of the identicon in pixels", {}},
                [this](const FlagInfo& f, const std::string& v) { size = parseIntFlag(f, v); });
  bind(
      "size", o, [this] { return Value::Int(size); }, Value::Int(200));

  // The default text carries its own quotes, as these entries do not pass through ownFlags, which
  // would add them.
  o = add({"f",
           "format",
           FormatFlag::Type(),
           "\"svg\"",
           "Output format (\"png\" or \"svg\")",
           {"png", "svg"}},
          [this](const FlagInfo& f, const std::string& v) {
            if (auto st = format.Set(v); !st) badValue(f, v, st.error().Message());
          });
  bind(
      "format", o, [this] { return Value::String(format.String()); }, Value::String("svg"));

  o = add({"p", "padding", "float64", "0.08", "Padding as percentage of icon size (0.0-0.5)", {}},
          [this](const FlagInfo& f, const std::string& v) { padding = parseFloatFlag(f, v); });
  bind(
      "padding", o, [this] { return Value::Float(padding); }, Value::Float(0.08));

  o = add(
      {"", "color-saturation", "float64", "0.5", "Saturation for colored shapes (0.0-1.0)", {}},
      [this](const FlagInfo& f, const std::string& v) { colorSaturation = parseFloatFlag(f, v); });
  bind(
      "color-saturation", o, [this] { return Value::Float(colorSaturation); }, Value::Float(0.5));

  // The default text is empty although the fallback is 0.0, in line with ownFlags, which also
  // leaves out zero defaults.
  o = add(
      {"", "grayscale-saturation", "float64", "", "Saturation for grayscale shapes (0.0-1.0)", {}},
      [this](const FlagInfo& f, const std::string& v) {
        grayscaleSaturation = parseFloatFlag(f, v);
      });
  bind(
      "grayscale-saturation", o, [this] { return Value::Float(grayscaleSaturation); },
      Value::Float(0.0));

  o = add({"", "bg-color", "string", "", "Background color (hex format, e.g., #ffffff)", {}},
          [this](const FlagInfo&, const std::string& v) { bgColor = v; });
  bind(
      "bg-color", o, [this] { return Value::String(bgColor); }, Value::String(""));

  o = add(
      {"",
       "hue-restrictions",
       "strings",
       "",
       "Restrict hues to specific degrees (0-360), e.g., --hue-restrictions=0,120,240",
       {}},
      [this](const FlagInfo&, const std::string& v) {
        // Entries are separated by commas. "--hue-restrictions=" (nothing given) leaves the
        // hues unrestricted; an empty entry is kept, to be refused like any entry that is not
        // a number.
        if (v.empty()) return;
        // "0,,240" is cut at positions 1 and 2 into "0", an empty entry and "240". A repeated
        // option calls this again and appends to the same vector.
        for (std::size_t start = 0;;) {
          const std::size_t comma = v.find(',', start);
          hueRestrictions.push_back(v.substr(start, comma - start));
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
      },
      /*list=*/true);
  bind(
      "hue-restrictions", o,
      [this] {
        // Entries are handed over as text; at this stage they have not been checked to be numbers.
        std::vector<Value> items;
        for (const auto& h : hueRestrictions) items.push_back(Value::String(h));
        return Value::List(std::move(items));
      },
      Value::List({}));

  o = add({"",
           "color-lightness",
           "string",
           "\"0.4,0.8\"",
           "Color lightness range as min,max (0.0-1.0)",
           {}},
          [this](const FlagInfo&, const std::string& v) { colorLightness = v; });
  // The range stays one text here; splitting it into two numbers is not part of parsing the
  // command line.
  bind(
      "color-lightness", o, [this] { return Value::String(colorLightness); },
      Value::String("0.4,0.8"));

  o = add({"",
           "grayscale-lightness",
           "string",
           "\"0.3,0.9\"",
           "Grayscale lightness range as min,max (0.0-1.0)",
           {}},
          [this](const FlagInfo&, const std::string& v) { grayscaleLightness = v; });
  bind(
      "grayscale-lightness", o, [this] { return Value::String(grayscaleLightness); },
      Value::String("0.3,0.9"));

  // The callback asks only for an integer; the limits named in the help are not applied at this
  // point.
  o = add(
      {"", "png-supersampling", "int", "8", "PNG supersampling factor (1-16)", {}},
      [this](const FlagInfo& f, const std::string& v) { pngSupersampling = parseIntFlag(f, v); });
  bind(
      "png-supersampling", o, [this] { return Value::Int(pngSupersampling); }, Value::Int(8));
}

Status Tool::State::initConfig() {
  ConfigLoader& loader = Loader();
  // A file named on the command line replaces the search in the home directory, so an undetermined
  // home is an error only when no file was named.
  if (!cfgFile.empty()) {
    loader.SetConfigFile(cfgFile);
  } else {
    auto home = homeDir();
    if (!home) return Fail(home.error());
    loader.AddConfigPath(*home);
    loader.SetConfigName(".quiltmark");
    loader.SetConfigType("yaml");
  }
  loader.AutomaticEnv();
  auto read = loader.ReadInConfig();
  // A file that cannot be read is reported but does not stop the run, which goes on with the other
  // sources. These messages go to the error stream, so they do not mix with a command's output.
  if (!read) {
    err << "Error reading config file: " << read.error().Message() << "\n";
  } else if (*read == ReadResult::Read) {
    err << "Using config file: " << loader.ConfigFileUsed() << "\n";
  }
  return {};
}

// ---- Tool

Tool::Tool(BuildInfo build) : Tool(std::move(build), std::cout, std::cerr) {}

Tool::Tool(BuildInfo build, std::ostream& out, std::ostream& err)
    : state_(std::make_unique<State>(std::move(build), out, err)) {
  State& s = *state_;
  // Drops the defaults and bindings of an earlier Tool; it has to happen before
  // defineGlobalOptions fills the loader again.
  Loader() = ConfigLoader();
  s.root.set_help_flag("-h,--help", "help for quiltmark");
  // Global options may also follow the command's name.
  s.root.fallthrough();
  // At most one command per run, which is why selectedCommand can take the first entry. None is
  // allowed too, and Run answers that with the root's help.
  s.root.require_subcommand(0, 1);

  // 1. The version value of the root: an empty one offers no --version.
  s.versionTemplate = getVersionString(s.build);

  // 2. The batch command and its options.
  registerBatchCommand(*this);

  // 3. The generate command and its option.
  registerGenerateCommand(*this);

  // 4. The global options, bound to the loader's keys, and the version option.
  s.defineGlobalOptions();
  if (!s.build.Version.empty()) {
    // The parser raises CallForVersion with this text, and Run prints it from the exception.
    s.root.set_version_flag("-v,--version", s.versionTemplate, "version for quiltmark");
    s.hasVersionFlag = true;
  }

  // 5. The version command.
  registerVersionCommand(*this);

  // The parser's own commands.
  AddCommand({
      .use = "help [command]",
      .shortDesc = "Help about any command",
      .longDesc = "Help provides help for any command in the application.\n"
                  "Simply type quiltmark help [path to command] for full details.",
      .exactArgs = std::nullopt,
      .requiredFlags = {},
      .action = [&s](const Invocation& inv) -> Status {
        // The tree is built when the action runs, so it includes commands registered after this
        // one, such as completion and help itself.
        TreeInfo tree = s.tree();
        if (inv.args.empty()) {
          inv.out << FormatHelp(tree, tree.root);
          return {};
        }
        for (const auto& c : tree.commands) {
          if (c.name == inv.args.front()) {
            inv.out << FormatHelp(tree, c);
            return {};
          }
        }
        // An unknown topic is answered on the normal output, and the action still returns success.
        inv.out << "Unknown help topic " << util::Quote(inv.args.front()) << "\n"
                << FormatUsage(tree, tree.root);
        return {};
      },
  });
  AddCommand({
      .use = "completion [bash|zsh|fish|powershell]",
      .shortDesc = "Generate the autocompletion script for the specified shell",
      .longDesc = "Generate the autocompletion script for quiltmark for the specified shell.\n"
                  "\n"
                  "To load completions in the current shell session:\n"
                  "  bash:        source <(quiltmark completion bash)\n"
                  "  zsh:         source <(quiltmark completion zsh)\n"
                  "  fish:        quiltmark completion fish | source\n"
                  "  powershell:  quiltmark completion powershell | Out-String | Invoke-Expression",
      .exactArgs = 1,
      .requiredFlags = {},
      .action = [&s](const Invocation& inv) -> Status {
        // The exactArgs value of 1 is checked before the action runs, so front() has an element to
        // return.
        auto script = CompletionScript(s.tree(), inv.args.front());
        if (!script) return Fail(script.error());
        inv.out << *script;
        return {};
      },
  });
}

// The body runs before state_ is destroyed, so the loader lets go of its bindings while the
// options they refer to still exist.
Tool::~Tool() {
  // The loader's bindings point into this tool's options.
  Loader() = ConfigLoader();
}

const BuildInfo& Tool::Build() const noexcept {
  return state_->build;
}

CLI::App* Tool::AddCommand(Command command) {
  State& s = *state_;
  auto reg = std::make_unique<Registered>();
  reg->command = std::move(command);
  // Read from the stored command because the parameter has just been moved from.
  const std::string name = commandName(reg->command.use);
  reg->app = s.root.add_subcommand(name, reg->command.shortDesc);
  // Options the command does not know are passed up to the root, which is how a global option
  // after the command's name is found.
  reg->app->fallthrough();
  reg->app->set_help_flag("-h,--help", "help for " + name);
  // All positional arguments are collected; their count is checked before the action runs.
  reg->app->add_option("args", reg->args)->expected(0, -1);
  // Taken out before the move below, after which reg is null.
  CLI::App* app = reg->app;
  s.commands.push_back(std::move(reg));
  return app;
}

namespace {

// With no filter, get_subcommands lists the commands found by the last parse. It is also used
// after a failed parse, so an error can show the usage of the command it occurred in.
const CLI::App* selectedCommand(const CLI::App& root) {
  auto subs = root.get_subcommands();
  return subs.empty() ? nullptr : subs.front();
}

// The parser's complaint about words it did not expect, in the tool's own words.
std::string extrasMessage(const CLI::App& root, const CLI::ParseError& e) {
  std::vector<std::string> extras = root.remaining();
  if (extras.empty()) return e.what();
  const std::string& first = extras.front();
  // A lone "-" is treated as a word, not as a flag.
  if (first.size() > 1 && first.front() == '-') return "unknown flag: " + first;
  return "unknown command " + util::Quote(first) + " for \"quiltmark\"";
}

// An option given without its value ("--size: 1 required TEXT missing"), in plain words.
std::string mismatchMessage(const CLI::ParseError& e) {
  std::string what = e.what();
  auto colon = what.find(':');
  // The example above turns into "flag needs an argument: --size". A message lacking the leading
  // dash, the colon or the word "required" after it is returned unchanged.
  if (what.starts_with("-") && colon != std::string::npos &&
      what.find("required", colon) != std::string::npos) {
    return "flag needs an argument: " + what.substr(0, colon);
  }
  return what;
}

}  // namespace

int Tool::Run(int argc, const char* const* argv) {
  State& s = *state_;
  const TreeInfo tree = s.tree();
  // Returns a reference into the local tree, which therefore has to outlive each use. No command,
  // or one not in the tree, gives the root.
  auto infoOf = [&](const CLI::App* app) -> const CommandInfo& {
    if (app != nullptr) {
      for (const auto& c : tree.commands) {
        if (c.name == app->get_name()) return c;
      }
    }
    return tree.root;
  };
  // Returns the exit status, so a caller can report and leave in one statement.
  auto fail = [&](const std::string& message, const CLI::App* app) {
    s.err << "Error: " << message << "\n" << FormatUsage(tree, infoOf(app));
    s.out.flush();
    s.err.flush();
    return 1;
  };
  // The end of a run that only printed (help, version): status 0 unless the text was lost.
  auto printed = [&]() {
    if (auto st = flushOutput(s.out); !st) {
      s.err << "Error: " << st.error().Message() << "\n";
      s.err.flush();
      return 1;
    }
    return 0;
  };

  errno = 0;
  if (argc <= 1) {
    s.out << FormatHelp(tree, tree.root);
    return printed();
  }
  // "--name=" gives the option an empty value; the parser wants that as a word of its own.
  // Words after "--" are arguments whatever they look like; they are handed to the chosen
  // command after parsing.
  std::vector<std::string> words;
  std::vector<std::string> trailing;
  bool afterSeparator = false;
  // The program name at index 0 is kept as the first word, since the parser expects it there; the
  // tests on i exempt it from rewriting.
  for (int i = 0; i < argc; ++i) {
    std::string w = argv[i];
    if (afterSeparator) {
      trailing.push_back(std::move(w));
      continue;
    }
    // Only the first "--" separates. In "-- a -- b" the second is kept, giving the arguments "a",
    // "--" and "b".
    if (i > 0 && w == "--") {
      afterSeparator = true;
      continue;
    }
    // "--bg-color=" becomes "--bg-color" and an empty word. "--out=a=" stays whole because its
    // first equals sign is not the last character, and the size test leaves "--=" alone.
    if (i > 0 && w.size() > 3 && w.starts_with("--") && w.back() == '=' &&
        w.find('=') == w.size() - 1) {
      words.push_back(w.substr(0, w.size() - 1));
      words.emplace_back();
      continue;
    }
    words.push_back(std::move(w));
  }
  std::vector<const char*> wordPtrs;
  // The pointers refer to the strings in words, which must not change until the parse is done.
  for (const auto& w : words) wordPtrs.push_back(w.c_str());
  try {
    // Option callbacks run inside this call. The catch clauses go from special to general: the
    // first four types derive from ParseError and would be swallowed by the last clause if it came
    // first.
    s.root.parse(static_cast<int>(wordPtrs.size()), wordPtrs.data());
  } catch (const CLI::CallForHelp&) {
    errno = 0;
    // With a command on the line, "--help" shows that command's help, otherwise the root's.
    s.out << FormatHelp(tree, infoOf(selectedCommand(s.root)));
    return printed();
  } catch (const CLI::CallForVersion& e) {
    errno = 0;
    s.out << e.what();
    return printed();
  } catch (const CLI::ExtrasError& e) {
    return fail(extrasMessage(s.root, e), selectedCommand(s.root));
  } catch (const CLI::ArgumentMismatch& e) {
    return fail(mismatchMessage(e), selectedCommand(s.root));
  } catch (const CLI::ParseError& e) {
    return fail(e.what(), selectedCommand(s.root));
  }

  const CLI::App* chosen = selectedCommand(s.root);
  Registered* reg = chosen != nullptr ? s.find(chosen->get_name()) : nullptr;
  // Words after "--" need a command to receive them; "quiltmark -- foo" is reported as the unknown
  // command "foo".
  if (reg == nullptr && !trailing.empty()) {
    return fail("unknown command " + util::Quote(trailing.front()) + " for \"quiltmark\"", nullptr);
  }
  // Added behind the parsed arguments, so the order of the command line is kept and the count
  // check below includes them.
  if (reg != nullptr) reg->args.insert(reg->args.end(), trailing.begin(), trailing.end());
  // Reached when options were given without a command, as in "quiltmark --size 64"; no
  // configuration is loaded for this.
  if (reg == nullptr) {
    // The root has no action of its own: it shows its help.
    errno = 0;
    s.out << FormatHelp(tree, tree.root);
    return printed();
  }

  // A failure here is printed without the usage text, unlike those that go through fail.
  if (auto st = s.initConfig(); !st) {
    s.err << "Error: " << st.error().Message() << "\n";
    s.err.flush();
    return 1;
  }
  const Command& cmd = reg->command;
  if (cmd.exactArgs && reg->args.size() != *cmd.exactArgs) {
    return fail("accepts " + std::to_string(*cmd.exactArgs) + " arg(s), received " +
                    std::to_string(reg->args.size()),
                chosen);
  }
  // All missing options are gathered first, so one message names them together.
  std::vector<std::string> missing;
  for (const auto& name : cmd.requiredFlags) {
    const CLI::Option* opt = chosen->get_option_no_throw("--" + name);
    // A name the command's parser does not know counts as missing instead of raising an exception.
    if (opt == nullptr || opt->count() == 0) missing.push_back(util::Quote(name));
  }
  if (!missing.empty()) {
    std::string list;
    for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
    return fail("required flag(s) " + list + " not set", chosen);
  }

  // Parsing and loading may have left an unrelated error code behind, which flushOutput would
  // otherwise report as the reason for a failed write.
  errno = 0;
  // Turns a std::exception thrown by the action into an ordinary error, so it is reported like a
  // returned one.
  Status result = [&]() -> Status {
    try {
      return cmd.action(Invocation{reg->args, s.out, s.err});
    } catch (const std::exception& e) {
      return Fail(Error(e.what()));
    }
  }();
  // What the command printed must have reached standard output in full.
  if (Status flushed = flushOutput(s.out); result && !flushed) result = std::move(flushed);
  // The error is the action's own if it had one; a failed flush takes its place only after a
  // successful action.
  if (!result) return fail(result.error().Message(), chosen);
  s.err.flush();
  return 0;
}

int Execute(int argc, char** argv) {
  int status = 0;
  {
    // The inner block ends the Tool's life before std::exit, which does not destroy local objects.
    Tool tool;
    status = tool.Run(argc, argv);
  }
  std::cout.flush();
  if (status != 0) std::exit(1);
  return 0;
}

}  // namespace quiltmark::cli
