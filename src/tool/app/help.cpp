/*
 * Formats the help and usage texts from the command tree and adds the command that prints them.
 * FormatHelp puts the description in front of what usage() builds, while FormatUsage gives that
 * part alone. Whether a command is the root is decided by its address, so callers must pass a
 * reference into the same tree and not a copy.
 */
#include "tool/app/help.hpp"

#include <algorithm>
#include <ostream>

#include "base/quote.hpp"
#include "tool/app/root.hpp"

namespace quiltmark::cli {
namespace {

std::string flagColumn(const FlagInfo& f) {
  // Both beginnings are eight characters wide for a short name of one letter, so the long names
  // line up.
  std::string s = f.shortName.empty() ? "      --" : "  -" + f.shortName + ", --";
  s += f.longName;
  if (!f.valueType.empty()) s += " " + f.valueType;
  return s;
}

std::string flagLines(const std::vector<FlagInfo>& flags) {
  std::size_t width = 0;
  // A first pass finds the widest column, and each line is then padded to it plus three blanks:
  // with a width of 20, a column of 12 gets 11 blanks.
  for (const auto& f : flags) width = std::max(width, flagColumn(f).size());
  std::string out;
  for (const auto& f : flags) {
    std::string col = flagColumn(f);
    out += col;
    out.append(width - col.size() + 3, ' ');
    out += f.help;
    if (!f.defaultText.empty()) out += " (default " + f.defaultText + ")";
    out += "\n";
  }
  return out;
}

// Each global option's environment variable beside the option it sets.
std::string environmentLines(const TreeInfo& tree) {
  // A flag without a variable counts as width 0 here and is skipped below. If none has one, the
  // result is empty and the heading is left out too.
  std::size_t width = 0;
  for (const auto& f : tree.globalFlags) width = std::max(width, f.envName.size());
  std::string out;
  for (const auto& f : tree.globalFlags) {
    if (f.envName.empty()) continue;
    out += "  " + f.envName + std::string(width - f.envName.size() + 3, ' ') + "--" + f.longName +
           "\n";
  }
  return out.empty()
             ? out
             : "\nEnvironment Variables (each sets its flag when the flag is not given):\n" + out;
}

// The usage, with `extra` before the root's closing line.
std::string usage(const TreeInfo& tree, const CommandInfo& cmd, const std::string& extra) {
  const bool isRoot = &cmd == &tree.root;
  std::string out = "Usage:\n";
  if (isRoot) {
    out += "  " + tree.program + " [command]\n";
  } else {
    // The `use` text already starts with the command's name, so the name is not added again.
    out += "  " + tree.program + " " + cmd.use + " [flags]\n";
  }
  if (isRoot && !tree.commands.empty()) {
    std::size_t width = 0;
    for (const auto& c : tree.commands) width = std::max(width, c.name.size());
    out += "\nAvailable Commands:\n";
    for (const auto& c : tree.commands) {
      out += "  " + c.name + std::string(width - c.name.size() + 2, ' ') + c.shortDesc + "\n";
    }
  }
  if (!cmd.flags.empty()) out += "\nFlags:\n" + flagLines(cmd.flags);
  // The root gets no such section, because its own flags already include the global ones.
  if (!isRoot && !tree.globalFlags.empty())
    out += "\nGlobal Flags:\n" + flagLines(tree.globalFlags);
  out += extra;
  if (isRoot) {
    out +=
        "\nUse \"" + tree.program + " [command] --help\" for more information about a command.\n";
  }
  return out;
}

}  // namespace

std::string FormatUsage(const TreeInfo& tree, const CommandInfo& cmd) {
  return usage(tree, cmd, "");
}

std::string FormatHelp(const TreeInfo& tree, const CommandInfo& cmd) {
  // A command without a long description falls back to its short one; with neither, the text
  // starts at the usage.
  const std::string& desc = cmd.longDesc.empty() ? cmd.shortDesc : cmd.longDesc;
  std::string out;
  if (!desc.empty()) out = desc + "\n\n";
  // The root's help, which lists the global flags, also names their variables.
  return out + usage(tree, cmd, &cmd == &tree.root ? environmentLines(tree) : "");
}

// The action keeps a reference to `tool`, which must therefore outlive the command.
void registerHelpCommand(Tool& tool) {
  tool.AddCommand({
      .use = "help [command]",
      .shortDesc = "Help about any command",
      .longDesc = "Help provides help for any command in the application.\n"
                  "Simply type quiltmark help [path to command] for full details.",
      .exactArgs = std::nullopt,
      .requiredFlags = {},
      .action = [&tool](const Invocation& inv) -> Status {
        // The tree is read when the command runs, so commands added after this one are listed as
        // well. The local object also keeps the references handed to FormatHelp inside one tree,
        // as the address test needs.
        const TreeInfo tree = tool.Tree();
        if (inv.args.empty()) {
          inv.out << FormatHelp(tree, tree.root);
          return {};
        }
        for (const auto& c : tree.commands) {
          // Only the first argument is looked at, and it must match a command's name exactly.
          if (c.name == inv.args.front()) {
            inv.out << FormatHelp(tree, c);
            return {};
          }
        }
        return Fail(Error("unknown help topic " + util::Quote(inv.args.front())));
      },
      .args = ArgCompletion::Commands,
  });
}

}  // namespace quiltmark::cli
