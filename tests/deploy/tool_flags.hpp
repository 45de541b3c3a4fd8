#pragma once
// What the built tool says it has, read from its own help, for the tests of the deployment
// files: the flags of a command, and which of them take a value.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quiltmark::cli::testing {

struct HelpFlag {
  bool takesValue = false;
  std::optional<std::string> defaultValue;  // as the help shows it, without quotes
};

// The flags `quiltmark <command> --help` lists, its own and the global ones, by long name
// without dashes; a short name ("d" for -d) maps to the same entry in ShortNames.
struct ToolFlags {
  std::map<std::string, HelpFlag> flags;
  std::map<std::string, std::string> shortNames;  // "d" -> "output-dir"
};
ToolFlags FlagsOf(const std::string& command);

// A command line's words after the command, read as the tool reads them: the value given for
// each long name ("--x=v", "--x v", "-d v"; a flag without a value gives ""), the positional
// arguments, and every word that names no flag of `flags`.
struct ReadArgs {
  std::map<std::string, std::string> values;
  std::vector<std::string> positional;
  std::vector<std::string> unknown;
};
ReadArgs ReadCommandLine(const ToolFlags& flags, const std::vector<std::string>& words);

// The built tool.
std::string ToolBinary();

}  // namespace quiltmark::cli::testing
