#pragma once
// The command framework: the command tree, the global options and the program's entry. The
// commands themselves are wired in elsewhere (src/tool/commands.cpp), by a function that the
// tool is made with and calls at start-up, before the global options are defined; the version,
// help and completion commands are the framework's own.
//
// A command is added from a register function, which describes the command and adds the
// command's own options to the parser it gets back:
//
//   void registerExampleCommand(Tool& tool) {
//     auto state = std::make_shared<std::string>();
//     CLI::App* cmd = tool.AddCommand({
//         .use = "example <value>",
//         .shortDesc = "One line for the command list",
//         .longDesc = "Several lines for the command's help",
//         .exactArgs = 1,
//         .requiredFlags = {"out"},
//         .action = [state](const Invocation& inv) -> Status { ... },
//         .optionNotes = {{.name = "out", .completes = ValueCompletion::Files}},
//     });
//     cmd->add_option("-o,--out", *state, "Help text");   // include <CLI/CLI.hpp>
//   }
//
// The global options are those of the option table (option_table.hpp). Before an action runs,
// the environment and the configuration are loaded, then the argument count is checked, then
// the required flags; a failure (or the action's error) is printed as "Error: " and the
// message, followed by the command's usage (not after an environment variable's error, which
// is no fault of the command line), and the run ends with status 1.
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quiltmark/errors.hpp"
#include "tool/app/command_tree.hpp"
#include "tool/app/version.hpp"
#include "tool/config/config_loader.hpp"

namespace CLI {
class App;
}

namespace quiltmark::cli {

// What an action receives: its positional arguments, the run's output streams, and the global
// options merged with the environment and the configuration file.
struct Invocation {
  const std::vector<std::string>& args;
  std::ostream& out;
  std::ostream& err;
  const ConfigLoader& config;
  // Whether `out` is the process's standard output and that is a terminal.
  bool outIsTerminal = false;
};

using Action = std::function<Status(const Invocation&)>;

// What help, completion and the manual page know of one of a command's own options beyond
// what the parser holds.
struct OptionNote {
  std::string name;  // the long name, without dashes
  ValueCompletion completes = ValueCompletion::Nothing;
  std::vector<std::string> choices = {};  // for ValueCompletion::Choices
  std::string portableHelp = {};          // see FlagInfo::portableHelp
};

struct Command {
  std::string use;        // usage line; its first word is the command's name
  std::string shortDesc;  // shown in the command list
  std::string longDesc;   // shown at the top of the command's help
  // The exactly-N-arguments rule ("accepts %d arg(s), received %d"); no value: not checked.
  std::optional<std::size_t> exactArgs;
  // Long names (without dashes) of options that must be given; checked after the arguments.
  std::vector<std::string> requiredFlags;
  Action action;
  // What the shell offers for the positional arguments.
  ArgCompletion args = ArgCompletion::Nothing;
  // Notes on the command's own options; an option that takes a value and has no note here
  // completes to nothing.
  std::vector<OptionNote> optionNotes = {};
};

class Tool;
// Adds the tool's commands (their register functions, in order).
using CommandSet = void (*)(Tool&);

// The command tree of one run. Constructing it performs the start-up registration.
class Tool {
 public:
  // Writes to the process's standard output and standard error.
  explicit Tool(CommandSet commands, BuildInfo build = DefaultBuildInfo());
  // Writes to these streams, which are never taken for a terminal.
  Tool(CommandSet commands, BuildInfo build, std::ostream& out, std::ostream& err);
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;
  ~Tool();

  // Adds a command under the root and gives its parser, to which the command adds its own
  // options (they are not inherited by other commands and not bound to configuration keys).
  CLI::App* AddCommand(Command command);

  // Parses the arguments, loads the configuration and runs the chosen command; gives the exit
  // status (0 or 1). `--help`, `--version` and no arguments answer without loading anything.
  int Run(int argc, const char* const* argv);

  const BuildInfo& Build() const noexcept;
  // The tree as help and completion describe it.
  TreeInfo Tree() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Runs the tool with these commands over the process arguments; exits with status 1 when the
// run fails.
int Execute(int argc, char** argv, CommandSet commands);

}  // namespace quiltmark::cli
