#pragma once
// The root of the tool: the command tree and its global options, the merging of options,
// environment and configuration file into a library Config, and the shared rendering step.
//
// A command is added from a register function that start-up calls in a fixed order (batch,
// generate, then version; see Tool::Tool). A register function describes the command and
// adds the command's own options to the parser it gets back:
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
//     });
//     cmd->add_option("-o,--out", *state, "Help text");   // include <CLI/CLI.hpp>
//   }
//
// Before an action runs, the configuration is loaded, then the argument count is checked,
// then the required flags; a failure (or the action's error) is printed as "Error: " and the
// message, followed by the command's usage, and the run ends with status 1.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/types.hpp"
#include "quiltmark/config.hpp"
#include "quiltmark/errors.hpp"
#include "quiltmark/icon.hpp"

namespace CLI {
class App;
}

namespace quiltmark::cli {

class ConfigLoader;

// Build stamps; the compiled-in ones come from the build (dev / unknown / unknown).
struct BuildInfo {
  std::string Version;
  std::string Commit;
  std::string BuildDate;
};
BuildInfo DefaultBuildInfo();

// The version text of the given stamps, and of the compiled-in ones.
std::string getVersionString(const BuildInfo& build);
std::string getVersionString();

// What an action receives: its positional arguments and the run's output streams.
struct Invocation {
  const std::vector<std::string>& args;
  std::ostream& out;
  std::ostream& err;
};

using Action = std::function<Status(const Invocation&)>;

struct Command {
  std::string use;        // usage line; its first word is the command's name
  std::string shortDesc;  // shown in the command list
  std::string longDesc;   // shown at the top of the command's help
  // The exactly-N-arguments rule ("accepts %d arg(s), received %d"); no value: not checked.
  std::optional<std::size_t> exactArgs;
  // Long names (without dashes) of options that must be given; checked after the arguments.
  std::vector<std::string> requiredFlags;
  Action action;
};

// The command tree of one run. Constructing it performs the start-up registration; only one
// Tool may exist at a time, because the configuration loader is process-wide.
class Tool {
 public:
  explicit Tool(BuildInfo build = DefaultBuildInfo());
  Tool(BuildInfo build, std::ostream& out, std::ostream& err);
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

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Registration of the commands, in start-up order.
void registerBatchCommand(Tool& tool);
void registerGenerateCommand(Tool& tool);
void registerVersionCommand(Tool& tool);

// Runs the tool over the process arguments; exits with status 1 when the run fails.
int Execute(int argc, char** argv);

// The process-wide configuration loader, set up by the Tool during start-up.
ConfigLoader& Loader();

// The output format merged from --format, FORMAT and the file's `format` key.
Result<FormatFlag> getFormatFromConfig();
Result<FormatFlag> getFormatFromConfig(const ConfigLoader& loader);

// The library Config and the icon size merged from options, environment and file, checked
// with Config::Validate.
struct ConfigAndSize {
  quiltmark::Config config;
  int64_t size = 0;
};
Result<ConfigAndSize> populateConfigFromFlags();
Result<ConfigAndSize> populateConfigFromFlags(const ConfigLoader& loader);

// The icon's bytes in the format: PNG bytes, or the SVG text's bytes with nothing added.
Result<std::vector<uint8_t>> renderIcon(const quiltmark::Icon& icon, const FormatFlag& format);

}  // namespace quiltmark::cli
