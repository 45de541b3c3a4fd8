#pragma once
// Shell-completion scripts written from the command tree: the commands with what each does,
// their options, and for each option's value what its FlagInfo says it completes to. Each
// script is a template of the shell code it is (completion.cpp) filled from the tree.
#include <string>
#include <string_view>

#include "quiltmark/errors.hpp"
#include "tool/app/command_tree.hpp"

namespace quiltmark::cli {

class Tool;

// Adds `completion <shell>`, which prints the script for the shell.
void registerCompletionCommand(Tool& tool);

// The script for "bash", "zsh", "fish" or "powershell"; another shell is an error.
Result<std::string> CompletionScript(const TreeInfo& tree, std::string_view shell);

std::string BashCompletion(const TreeInfo& tree);
std::string ZshCompletion(const TreeInfo& tree);
std::string FishCompletion(const TreeInfo& tree);
std::string PowerShellCompletion(const TreeInfo& tree);

}  // namespace quiltmark::cli
