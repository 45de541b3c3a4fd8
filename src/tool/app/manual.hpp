#pragma once
// The tool's manual page (roff, section 1), written from the same command tree and option
// table as the help, so that the two say the same.
#include <string>

#include "tool/app/command_tree.hpp"
#include "tool/app/version.hpp"

namespace quiltmark::cli {

// Every command with its options and arguments, the global options, the environment
// variables, the configuration file and where it is looked for, the exit statuses and
// examples.
std::string ManualPage(const TreeInfo& tree, const BuildInfo& build);

}  // namespace quiltmark::cli
