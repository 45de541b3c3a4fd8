// Writes the files installed beside the tool, from the same command tree as its help: the
// manual page and the shell-completion scripts. Run by the build:
//   quiltmark_docs man|bash|zsh|fish|powershell <output-file>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include "tool/app/completion.hpp"
#include "tool/app/manual.hpp"
#include "tool/app/root.hpp"
#include "tool/commands.hpp"

int main(int argc, char** argv) {
  using namespace quiltmark::cli;
  if (argc != 3) {
    std::cerr << "usage: quiltmark_docs man|bash|zsh|fish|powershell <output-file>\n";
    return 2;
  }
  std::ostringstream unusedOut, unusedErr;
  const Tool tool(AddCommands, DefaultBuildInfo(), unusedOut, unusedErr);
  const std::string_view what = argv[1];
  std::string text;
  if (what == "man") {
    text = ManualPage(tool.Tree(), tool.Build());
  } else {
    auto script = CompletionScript(tool.Tree(), what);
    if (!script) {
      std::cerr << "quiltmark_docs: " << script.error().Message() << "\n";
      return 2;
    }
    text = *script;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "quiltmark_docs: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
