#include "tool/commands.hpp"

#include "tool/batch/batch.hpp"
#include "tool/generate/generate.hpp"
#include "tool/serve/serve.hpp"

namespace quiltmark::cli {

void AddCommands(Tool& tool) {
  registerBatchCommand(tool);
  registerGenerateCommand(tool);
  registerServeCommand(tool);
}

}  // namespace quiltmark::cli
