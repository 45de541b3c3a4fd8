#pragma once
// The commands of the tool, wired into the command framework (tool/app/root.hpp) in one place.

namespace quiltmark::cli {

class Tool;

// Adds batch, generate and serve, in that order, with their options.
void AddCommands(Tool& tool);

}  // namespace quiltmark::cli
