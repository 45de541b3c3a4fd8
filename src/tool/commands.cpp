#include "tool/commands.hpp"

#include "tool/batch/batch.hpp"
#include "tool/generate/generate.hpp"
#include "tool/serve/serve.hpp"
#include "tool/sign/sign.hpp"

namespace quiltmark::cli {

void AddCommands(Tool& tool) {
  registerBatchCommand(tool);
  registerGenerateCommand(tool);
  registerServeCommand(tool);
  registerSignCommand(tool);
}

}  // namespace quiltmark::cli
