// The zsh completion script, written from the command tree.
#include <algorithm>

#include "tool/app/completion.hpp"
#include "tool/app/completion_words.hpp"
#include "tool/app/text_template.hpp"

namespace quiltmark::cli {

using namespace completion;

namespace {

// The outer _arguments call handles the flags before the command and then sets state. Its '*::'
// entry narrows words to what follows, so words[1] is the command and, in the inner calls,
// argument 1 is the command's first argument. The inner calls read global_flags from this
// function, which is why the array is declared before both. ret stays 1 unless some call adds
// matches, which tells zsh whether completion succeeded.
constexpr std::string_view kZsh = R"zsh(#compdef quiltmark
# zsh completion for quiltmark
# Install it as _quiltmark in a directory of $fpath, for example with
#   quiltmark completion zsh > "${fpath[1]}/_quiltmark"
# and start a new shell; or load it into a shell that has run compinit with
#   source <(quiltmark completion zsh)

_quiltmark_commands() {
    local -a commands=(
{{COMMANDS}}
    )
    _describe -t commands 'quiltmark command' commands
}

_quiltmark() {
    local curcontext="$curcontext" state state_descr line ret=1
    local -A opt_args
    # Accepted before the command and after it.
    local -a global_flags=(
{{GLOBAL_FLAGS}}
    )
    _arguments -C -S $global_flags \
{{ROOT_FLAGS}}
        '1: :->command' \
        '*:: :->argument' && ret=0
    case $state in
        command)
            _quiltmark_commands && ret=0
            ;;
        argument)
            curcontext="${curcontext%:*:*}:quiltmark-$words[1]:"
            case $words[1] in
{{COMMAND_ARGUMENTS}}
            esac
            ;;
    esac
    return ret
}

if [[ $funcstack[1] == _quiltmark ]]; then
    # Autoloaded from $fpath on the first completion: answer it as well.
    _quiltmark "$@"
elif (( $+functions[compdef] )); then
    compdef _quiltmark quiltmark
else
    print -u2 "quiltmark: run compinit before loading this completion"
fi
)zsh";

// A text in zsh's single quotes.
std::string zshQuote(std::string_view s) {
  // Nothing can be escaped inside zsh's single quotes, so a quote closes the text, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A description inside the brackets of an _arguments entry.
std::string zshBracketed(std::string_view s) {
  // An unescaped closing bracket would end the description early: "size [px]" becomes "size
  // \[px\]".
  std::string out;
  for (char c : s) {
    if (c == ']' || c == '[' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Gives the last part of an entry, after the flag's value name: a list such as "(svg png)", or a
// zsh function that completes files or, with -/, directories.
std::string zshValueAction(const FlagInfo& f) {
  switch (f.completes) {
    case ValueCompletion::Choices:
      return "(" + join(f.choices) + ")";
    case ValueCompletion::Files:
      return "_files";
    case ValueCompletion::Directories:
      return "_files -/";
    case ValueCompletion::Nothing:
      break;
  }
  return " ";  // a message, nothing to choose from
}

// One _arguments entry of a flag, as one or two shell words. Help and version end the line.
std::string zshFlag(const FlagInfo& f) {
  const bool ends = f.longName == "help" || f.longName == "version";
  const bool repeats = f.valueType == "strings";
  std::string exclusion;
  // "(- *)" withdraws all other options and arguments once the flag is given. Otherwise the two
  // spellings exclude each other, as in "(-s --size)", so that the long one is not offered after
  // the short one. A flag that may be repeated gets no such exclusion.
  if (ends) {
    exclusion = "(- *)";
  } else if (!f.shortName.empty() && !repeats) {
    exclusion = "(-" + f.shortName + " --" + f.longName + ")";
  }
  const std::string star = repeats ? "*" : "";
  std::string shortForm = star + "-" + f.shortName;
  std::string longForm = star + "--" + f.longName;
  // Appended piece by piece: g++ 12 takes "[" + a temporary string for an overlapping copy
  // (-Wrestrict) once the operands come from another file.
  std::string rest = "[";
  rest += zshBracketed(f.PortableHelp());
  rest += "]";
  if (takesValue(f)) {
    // The plus accepts the value in the same word or the next one (-s64 or -s 64), and the equals
    // sign does so for the long form (--size=64 or --size 64).
    shortForm += "+";
    longForm += "=";
    rest += ":" + f.longName + ":" + zshValueAction(f);
  }
  std::string out = exclusion.empty() ? "" : zshQuote(exclusion);
  if (f.shortName.empty()) return out + zshQuote(longForm + rest);
  // The braces stay outside the quotes so that zsh expands them into two entries with the same
  // text. A flag size with short name s gives '(-s --size)'{-s+,--size=}'[...]:size:...'.
  return out + "{" + shortForm + "," + longForm + "}" + zshQuote(rest);
}

std::string zshFlagLines(const std::vector<FlagInfo>& flags, const std::string& indent,
                         const std::string& end) {
  std::string out;
  // `end` carries the line continuation where the entries are arguments of a command, and is empty
  // where they are elements of an array.
  for (const auto& f : flags) out += indent + zshFlag(f) + end + "\n";
  // The template line that holds the placeholder has its own newline.
  if (!out.empty()) out.pop_back();
  return out;
}

// Gives the entry for the command's first argument, already quoted, or an empty string when the
// usage names none; the caller then adds no entry.
std::string zshArgument(const TreeInfo& tree, const CommandInfo& c) {
  switch (c.args) {
    case ArgCompletion::Commands:
      return "'1: :_quiltmark_commands'";
    case ArgCompletion::Shells:
      return zshQuote("1:shell:(" + join(argWords(tree, c.args)) + ")");
    case ArgCompletion::Files:
      return zshQuote("1:" + (argumentName(c).empty() ? "file" : argumentName(c)) + ":_files");
    case ArgCompletion::Nothing:
      break;
  }
  if (argumentName(c).empty()) return {};
  // Names the argument, but not for a word that starts like a flag: that completes flags.
  return zshQuote("1:" + argumentName(c) + ":_guard \"^-*\" " + argumentName(c));
}

}  // namespace

std::string ZshCompletion(const TreeInfo& tree) {
  std::vector<std::string> commands;
  for (const auto& c : tree.commands) {
    // _describe splits each item at the first colon into the word and its description.
    commands.push_back("        " + zshQuote(c.name + ":" + c.shortDesc));
  }
  std::vector<FlagInfo> rootOnly = tree.root.flags;
  // The template passes $global_flags to the same _arguments call, so leaving the global flags in
  // would list them twice.
  std::erase_if(rootOnly, [&](const FlagInfo& f) {
    return std::any_of(tree.globalFlags.begin(), tree.globalFlags.end(),
                       [&](const FlagInfo& g) { return g.longName == f.longName; });
  });

  const std::string armIndent(16, ' ');
  const std::string entryIndent(24, ' ');
  std::vector<std::string> arms;
  for (const auto& c : tree.commands) {
    std::string arm = armIndent + c.name + ")\n" + armIndent + "    _arguments -S $global_flags";
    std::vector<std::string> entries;
    for (const auto& f : c.flags) entries.push_back(zshFlag(f));
    if (std::string arg = zshArgument(tree, c); !arg.empty()) entries.push_back(arg);
    // The continuation is written before each entry and not after it, so the last one can be
    // followed directly by "&& ret=0". With no entries the call simply ends after $global_flags.
    for (const auto& s : entries) arm += " \\\n" + entryIndent + s;
    arm += " && ret=0\n" + armIndent + "    ;;";
    arms.push_back(std::move(arm));
  }

  return FillTemplate(kZsh, {{"COMMANDS", join(commands, "\n")},
                             {"GLOBAL_FLAGS", zshFlagLines(tree.globalFlags, "        ", "")},
                             {"ROOT_FLAGS", zshFlagLines(rootOnly, "        ", " \\")},
                             {"COMMAND_ARGUMENTS", join(arms, "\n")}});
}

}  // namespace quiltmark::cli
