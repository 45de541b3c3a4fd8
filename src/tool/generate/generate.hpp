#pragma once
// The generate command: one identicon to standard output or to a file confined to the working
// directory.

namespace quiltmark::cli {

class Tool;

// Adds `generate <value>` with its option --output.
void registerGenerateCommand(Tool& tool);

}  // namespace quiltmark::cli
