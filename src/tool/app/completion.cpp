/*
 * Turns the tool's command tree into a shell completion script: the action registered here fetches
 * the tree, has the writer for the named shell build the whole text, and only then prints it.
 */
#include "tool/app/completion.hpp"

#include <ostream>

#include "base/quote.hpp"
#include "tool/app/root.hpp"

namespace quiltmark::cli {

// Names match exactly, case included, so "Bash" or an empty name falls through to the error.
Result<std::string> CompletionScript(const TreeInfo& tree, std::string_view shell) {
  if (shell == "bash") return BashCompletion(tree);
  if (shell == "zsh") return ZshCompletion(tree);
  if (shell == "fish") return FishCompletion(tree);
  if (shell == "powershell") return PowerShellCompletion(tree);
  return Fail(
      Error("unsupported shell " + util::Quote(shell) + ": use bash, zsh, fish or powershell"));
}

void registerCompletionCommand(Tool& tool) {
  tool.AddCommand({
      .use = "completion [bash|zsh|fish|powershell]",
      .shortDesc = "Generate the autocompletion script for the specified shell",
      .longDesc = "Generate the autocompletion script for quiltmark for the specified shell.\n"
                  "\n"
                  "To load completions in the current shell session:\n"
                  "  bash:        source <(quiltmark completion bash)\n"
                  "  zsh:         source <(quiltmark completion zsh)\n"
                  "  fish:        quiltmark completion fish | source\n"
                  "  powershell:  quiltmark completion powershell | Out-String | Invoke-Expression",
      .exactArgs = 1,
      .requiredFlags = {},
      .action = [&tool](const Invocation& inv) -> Status {
        // The tree is fetched when the command runs, so the captured tool must outlive this
        // action; front() relies on exactArgs being 1.
        auto script = CompletionScript(tool.Tree(), inv.args.front());
        // Returning here leaves inv.out untouched on failure, as shells execute what it receives.
        if (!script) return Fail(script.error());
        inv.out << *script;
        return {};
      },
      .args = ArgCompletion::Shells,
  });
}

}  // namespace quiltmark::cli
