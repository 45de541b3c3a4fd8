#pragma once
// A plain description of the command tree, made from the parser's state, from which the help
// texts, the shell-completion scripts and the manual page are written.
#include <string>
#include <vector>

namespace quiltmark::cli {

// What the shell offers for an option's value.
enum class ValueCompletion {
  Nothing,      // a number, a colour, a range: nothing to offer, and no file names either
  Files,        // file names
  Directories,  // directory names only
  Choices,      // the words of the option's `choices`
};

struct FlagInfo {
  std::string shortName = {};    // one letter, or empty
  std::string longName = {};     // without dashes
  std::string valueType = {};    // "int", "float64", "string", "strings"; empty for a switch
  std::string defaultText = {};  // as shown after "(default "; empty: not shown
  std::string help = {};
  ValueCompletion completes = ValueCompletion::Nothing;
  std::vector<std::string> choices = {};  // for ValueCompletion::Choices
  // The help as written into texts made on one machine and read on others (completion
  // scripts, the manual page), where `help` names something of the running machine; empty:
  // the same as `help`.
  std::string portableHelp = {};
  // The configuration key; empty: read from the command line only.
  std::string key = {};
  // The environment variable of the key, and the older name without the prefix that some
  // options still read; empty: none.
  std::string envName = {};
  std::string bareEnvName = {};

  const std::string& PortableHelp() const { return portableHelp.empty() ? help : portableHelp; }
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
