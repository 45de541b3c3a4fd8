#pragma once
// The help texts written from the command tree, and the help command.
#include <string>

#include "tool/app/command_tree.hpp"

namespace quiltmark::cli {

class Tool;

// The whole help of a command (description, then usage), and its usage alone, which follows
// an error. `cmd` is the root or one of `tree.commands`.
std::string FormatHelp(const TreeInfo& tree, const CommandInfo& cmd);
std::string FormatUsage(const TreeInfo& tree, const CommandInfo& cmd);

// Adds `help [command]`, which prints the help of the root or of the command named.
void registerHelpCommand(Tool& tool);

}  // namespace quiltmark::cli
