#pragma once
// A plain description of the command tree, made from the parser's state, from which the help
// texts and the shell-completion scripts are written.
#include <string>
#include <vector>

namespace quiltmark::cli {

struct FlagInfo {
  std::string shortName;    // one letter, or empty
  std::string longName;     // without dashes
  std::string valueType;    // "int", "float64", "string", "strings"; empty for a switch
  std::string defaultText;  // as shown after "(default "; empty: not shown
  std::string help;
  std::vector<std::string> choices;  // completions of the value; empty: file names
};

// What the positional arguments of a command complete to.
enum class ArgCompletion { Nothing, Files, Commands, Shells };

struct CommandInfo {
  std::string name;
  std::string use;
  std::string shortDesc;
  std::string longDesc;
  std::vector<FlagInfo> flags;  // the command's own, -h/--help included
  ArgCompletion args = ArgCompletion::Nothing;
};

struct TreeInfo {
  std::string program = "quiltmark";
  CommandInfo root;                   // its flags: the global ones, then -h and -v
  std::vector<FlagInfo> globalFlags;  // accepted by every command (without -h and -v)
  std::vector<CommandInfo> commands;  // sorted by name
};

}  // namespace quiltmark::cli
