#include "tool/app/completion.hpp"

#include <algorithm>
#include <ostream>

#include "base/quote.hpp"
#include "tool/app/root.hpp"
#include "tool/app/text_template.hpp"

namespace quiltmark::cli {
namespace {

// ---- What every script needs from the tree

bool takesValue(const FlagInfo& f) {
  return !f.valueType.empty();
}

std::vector<std::string> spellings(const FlagInfo& f) {
  std::vector<std::string> out;
  if (!f.shortName.empty()) out.push_back("-" + f.shortName);
  out.push_back("--" + f.longName);
  return out;
}

std::string join(const std::vector<std::string>& words, std::string_view sep = " ") {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += sep;
    out += w;
  }
  return out;
}

// Every flag a command accepts: its own, then the global ones.
std::vector<FlagInfo> flagsOf(const TreeInfo& tree, const CommandInfo& cmd) {
  std::vector<FlagInfo> flags = cmd.flags;
  if (&cmd != &tree.root)
    flags.insert(flags.end(), tree.globalFlags.begin(), tree.globalFlags.end());
  return flags;
}

std::vector<std::string> spellingsOf(const std::vector<FlagInfo>& flags) {
  std::vector<std::string> words;
  for (const auto& f : flags) {
    for (const auto& s : spellings(f)) words.push_back(s);
  }
  return words;
}

// Every flag of the tree, each spelling once.
std::vector<FlagInfo> allFlags(const TreeInfo& tree) {
  std::vector<FlagInfo> flags = tree.root.flags;
  for (const auto& c : tree.commands) {
    for (const auto& f : c.flags) {
      bool seen = std::any_of(flags.begin(), flags.end(),
                              [&](const FlagInfo& g) { return g.longName == f.longName; });
      if (!seen) flags.push_back(f);
    }
  }
  return flags;
}

// The spellings of every flag that takes a value.
std::vector<std::string> valueFlagSpellings(const TreeInfo& tree) {
  std::vector<FlagInfo> flags = allFlags(tree);
  std::erase_if(flags, [](const FlagInfo& f) { return !takesValue(f); });
  return spellingsOf(flags);
}

std::vector<std::string> commandNames(const TreeInfo& tree) {
  std::vector<std::string> names;
  for (const auto& c : tree.commands) names.push_back(c.name);
  return names;
}

const std::vector<std::string>& shells() {
  static const std::vector<std::string> names = {"bash", "zsh", "fish", "powershell"};
  return names;
}

std::vector<std::string> argWords(const TreeInfo& tree, ArgCompletion args) {
  if (args == ArgCompletion::Commands) return commandNames(tree);
  if (args == ArgCompletion::Shells) return shells();
  return {};
}

// What the usage line calls the first argument ("batch <input-file>": input-file).
std::string argumentName(const CommandInfo& c) {
  const std::size_t space = c.use.find(' ');
  if (space == std::string::npos) return {};
  std::string name = c.use.substr(space + 1);
  name = name.substr(0, name.find(' '));
  std::erase_if(name, [](char ch) { return ch == '<' || ch == '>' || ch == '[' || ch == ']'; });
  return name;
}

// ---- bash

constexpr std::string_view kBash = R"bash(# bash completion for quiltmark
# Load it with: source <(quiltmark completion bash)

__quiltmark_value_flags=" {{VALUE_FLAGS}} "

__quiltmark_flags() {
    case "$1" in
{{COMMAND_FLAGS}}
    esac
}

# File names (-f) or directory names (-d) that start with $2.
__quiltmark_files() {
    local IFS=$'\n'
    COMPREPLY=( $(compgen "$1" -- "$2") )
    if type compopt &>/dev/null; then compopt -o filenames 2>/dev/null; fi
    return 0
}

_quiltmark() {
    local cur="${COMP_WORDS[COMP_CWORD]}" prev=""
    (( COMP_CWORD > 0 )) && prev="${COMP_WORDS[COMP_CWORD-1]}"
    COMPREPLY=()

    # The command is the first word that is neither a flag nor a flag's value.
    local cmd="" nargs=0 i word
    for (( i = 1; i < COMP_CWORD; i++ )); do
        word="${COMP_WORDS[i]}"
        if [[ "$word" == -* ]]; then
            if [[ "$word" != *=* && "$__quiltmark_value_flags" == *" $word "* ]]; then
                if [[ "${COMP_WORDS[i+1]}" == "=" ]]; then (( i += 2 )); else (( i += 1 )); fi
            fi
        elif [[ "$word" == "=" ]]; then
            (( i += 1 ))
        elif [[ -z "$cmd" ]]; then
            cmd="$word"
        else
            (( nargs += 1 ))
        fi
    done

    # Completing a flag's value: after "--flag ", "--flag=" or inside "--flag=...".
    local flag="" prefix=""
    if [[ "$cur" == "=" && "$prev" == -* ]]; then
        flag="$prev"; cur=""
    elif [[ "$prev" == "=" ]] && (( COMP_CWORD >= 2 )); then
        flag="${COMP_WORDS[COMP_CWORD-2]}"
    elif [[ "$cur" == --*=* ]]; then
        flag="${cur%%=*}"; prefix="$flag="; cur="${cur#*=}"
    elif [[ "$prev" == -* && "$prev" != *=* && "$__quiltmark_value_flags" == *" $prev "* ]]; then
        flag="$prev"
    fi
    if [[ -n "$flag" ]]; then
        case "$flag" in
{{FLAG_VALUES}}
        esac
        return 0
    fi

    if [[ "$cur" == -* ]]; then
        COMPREPLY=( $(compgen -W "$(__quiltmark_flags "$cmd")" -- "$cur") )
        return 0
    fi

    case "$cmd" in
        "") COMPREPLY=( $(compgen -W "{{COMMANDS}}" -- "$cur") ) ;;
{{ARGUMENTS}}
    esac
    return 0
}

complete -F _quiltmark quiltmark
)bash";

std::string bashFlagValue(const FlagInfo& f) {
  switch (f.completes) {
    case ValueCompletion::Choices:
      return R"(COMPREPLY=( $(compgen -P "$prefix" -W ")" + join(f.choices) +
             R"(" -- "$cur") ) ;;)";
    case ValueCompletion::Files:
      return R"([[ -z "$prefix" ]] && __quiltmark_files -f "$cur" ;;)";
    case ValueCompletion::Directories:
      return R"([[ -z "$prefix" ]] && __quiltmark_files -d "$cur" ;;)";
    case ValueCompletion::Nothing:
      break;
  }
  return "COMPREPLY=() ;;";
}

}  // namespace

std::string BashCompletion(const TreeInfo& tree) {
  std::vector<std::string> commandFlags;
  for (const auto& c : tree.commands) {
    commandFlags.push_back("        " + c.name + ") echo \"" + join(spellingsOf(flagsOf(tree, c))) +
                           "\" ;;");
  }
  commandFlags.push_back("        *) echo \"" + join(spellingsOf(tree.root.flags)) + "\" ;;");

  std::vector<std::string> flagValues;
  for (const auto& f : allFlags(tree)) {
    if (!takesValue(f)) continue;
    flagValues.push_back("            " + join(spellings(f), "|") + ") " + bashFlagValue(f));
  }

  std::vector<std::string> arguments;
  for (const auto& c : tree.commands) {
    switch (c.args) {
      case ArgCompletion::Commands:
      case ArgCompletion::Shells:
        arguments.push_back("        " + c.name +
                            R"() (( nargs == 0 )) && COMPREPLY=( $(compgen -W ")" +
                            join(argWords(tree, c.args)) + R"(" -- "$cur") ) ;;)");
        break;
      case ArgCompletion::Files:
        arguments.push_back("        " + c.name + R"() __quiltmark_files -f "$cur" ;;)");
        break;
      case ArgCompletion::Nothing:
        break;
    }
  }

  return FillTemplate(kBash, {{"VALUE_FLAGS", join(valueFlagSpellings(tree))},
                              {"COMMAND_FLAGS", join(commandFlags, "\n")},
                              {"FLAG_VALUES", join(flagValues, "\n")},
                              {"COMMANDS", join(commandNames(tree))},
                              {"ARGUMENTS", join(arguments, "\n")}});
}

// ---- zsh

namespace {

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
  std::string out;
  for (char c : s) {
    if (c == ']' || c == '[' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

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
  if (ends) {
    exclusion = "(- *)";
  } else if (!f.shortName.empty() && !repeats) {
    exclusion = "(-" + f.shortName + " --" + f.longName + ")";
  }
  const std::string star = repeats ? "*" : "";
  std::string shortForm = star + "-" + f.shortName;
  std::string longForm = star + "--" + f.longName;
  std::string rest = "[" + zshBracketed(f.PortableHelp()) + "]";
  if (takesValue(f)) {
    shortForm += "+";
    longForm += "=";
    rest += ":" + f.longName + ":" + zshValueAction(f);
  }
  std::string out = exclusion.empty() ? "" : zshQuote(exclusion);
  if (f.shortName.empty()) return out + zshQuote(longForm + rest);
  return out + "{" + shortForm + "," + longForm + "}" + zshQuote(rest);
}

std::string zshFlagLines(const std::vector<FlagInfo>& flags, const std::string& indent,
                         const std::string& end) {
  std::string out;
  for (const auto& f : flags) out += indent + zshFlag(f) + end + "\n";
  if (!out.empty()) out.pop_back();
  return out;
}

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
    commands.push_back("        " + zshQuote(c.name + ":" + c.shortDesc));
  }
  std::vector<FlagInfo> rootOnly = tree.root.flags;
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
    for (const auto& s : entries) arm += " \\\n" + entryIndent + s;
    arm += " && ret=0\n" + armIndent + "    ;;";
    arms.push_back(std::move(arm));
  }

  return FillTemplate(kZsh, {{"COMMANDS", join(commands, "\n")},
                             {"GLOBAL_FLAGS", zshFlagLines(tree.globalFlags, "        ", "")},
                             {"ROOT_FLAGS", zshFlagLines(rootOnly, "        ", " \\")},
                             {"COMMAND_ARGUMENTS", join(arms, "\n")}});
}

// ---- fish

namespace {

constexpr std::string_view kFish = R"fish(# fish completion for quiltmark
# Load it with: quiltmark completion fish | source

# The words before the cursor that are neither flags nor a flag's value: the command, then
# its arguments.
function __quiltmark_words
    set -l words (commandline -opc)
    set -e words[1]
    set -l skip 0
    for word in $words
        if test $skip = 1
            set skip 0
        else if contains -- $word {{VALUE_FLAGS}}
            set skip 1
        else if not string match -q -- '-*' $word
            echo $word
        end
    end
end

# No command yet.
function __quiltmark_no_command
    test (count (__quiltmark_words)) -eq 0
end

# The command is $argv[1].
function __quiltmark_command_is
    set -l words (__quiltmark_words)
    test (count $words) -ge 1; and test $words[1] = $argv[1]
end

# The command is $argv[1] and none of its arguments is given yet.
function __quiltmark_first_argument_of
    set -l words (__quiltmark_words)
    test (count $words) -eq 1; and test $words[1] = $argv[1]
end

# Directories for the value being completed, without a "--flag=" in front of it.
function __quiltmark_directories
    __fish_complete_directories (string replace -r -- '^-[^=]*=' '' (commandline -ct))
end

complete -c quiltmark -e
# Nothing completes to file names unless said so below.
complete -c quiltmark -f

{{COMMANDS}}

# Accepted before the command and after it.
{{GLOBAL_FLAGS}}

{{COMMAND_FLAGS}}
)fish";

// A text in fish's single quotes.
std::string fishQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string fishFlag(const FlagInfo& f, const std::string& condition) {
  std::string line = "complete -c quiltmark";
  if (!condition.empty()) line += " -n " + fishQuote(condition);
  if (!f.shortName.empty()) line += " -s " + f.shortName;
  line += " -l " + f.longName;
  if (takesValue(f)) {
    switch (f.completes) {
      case ValueCompletion::Choices:
        line += " -x -a " + fishQuote(join(f.choices));
        break;
      case ValueCompletion::Files:
        line += " -r -F";
        break;
      case ValueCompletion::Directories:
        line += " -x -a '(__quiltmark_directories)'";
        break;
      case ValueCompletion::Nothing:
        line += " -x";
        break;
    }
  }
  return line + " -d " + fishQuote(f.PortableHelp());
}

}  // namespace

std::string FishCompletion(const TreeInfo& tree) {
  std::vector<std::string> commands;
  for (const auto& c : tree.commands) {
    commands.push_back("complete -c quiltmark -n __quiltmark_no_command -a " + c.name + " -d " +
                       fishQuote(c.shortDesc));
  }
  std::vector<std::string> global;
  for (const auto& f : tree.root.flags) {
    const bool isGlobal = std::any_of(tree.globalFlags.begin(), tree.globalFlags.end(),
                                      [&](const FlagInfo& g) { return g.longName == f.longName; });
    global.push_back(fishFlag(f, isGlobal ? "" : "__quiltmark_no_command"));
  }
  std::vector<std::string> perCommand;
  for (const auto& c : tree.commands) {
    std::vector<std::string> lines;
    for (const auto& f : c.flags) lines.push_back(fishFlag(f, "__quiltmark_command_is " + c.name));
    switch (c.args) {
      case ArgCompletion::Commands:
      case ArgCompletion::Shells:
        lines.push_back("complete -c quiltmark -n " +
                        fishQuote("__quiltmark_first_argument_of " + c.name) + " -a " +
                        fishQuote(join(argWords(tree, c.args))));
        break;
      case ArgCompletion::Files:
        lines.push_back("complete -c quiltmark -n " +
                        fishQuote("__quiltmark_command_is " + c.name) + " -F");
        break;
      case ArgCompletion::Nothing:
        break;
    }
    perCommand.push_back("# " + c.name + "\n" + join(lines, "\n"));
  }
  return FillTemplate(kFish, {{"VALUE_FLAGS", join(valueFlagSpellings(tree))},
                              {"COMMANDS", join(commands, "\n")},
                              {"GLOBAL_FLAGS", join(global, "\n")},
                              {"COMMAND_FLAGS", join(perCommand, "\n\n")}});
}

// ---- PowerShell

namespace {

constexpr std::string_view kPowerShell = R"ps(# powershell completion for quiltmark
# Load it with: quiltmark completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName 'quiltmark' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $commands = {{COMMANDS}}
    $rootFlags = {{ROOT_FLAGS}}
    $valueFlags = {{VALUE_FLAGS}}
    $nothingFlags = @({{NOTHING_FLAGS}})
    $choices = @{
{{CHOICES}}
    }
    $commandFlags = @{
{{COMMAND_FLAGS}}
    }
    $commandArgs = @{
{{COMMAND_ARGS}}
    }

    # The words before the one being completed.
    $before = @($commandAst.CommandElements |
        Where-Object { $_.Extent.EndOffset -lt $cursorPosition } |
        ForEach-Object { $_.ToString() })
    $command = ''
    $nargs = 0
    for ($i = 1; $i -lt $before.Count; $i++) {
        $w = $before[$i]
        if ($w.StartsWith('-')) {
            if (-not $w.Contains('=') -and $valueFlags -contains $w) { $i++ }
        } elseif ($command -eq '') { $command = $w } else { $nargs++ }
    }
    $prev = if ($before.Count -gt 1) { $before[-1] } else { '' }

    $candidates = $null
    if ($choices.ContainsKey($prev)) {
        $candidates = $choices[$prev]
    } elseif ($nothingFlags -contains $prev) {
        $candidates = @()
    } elseif ($valueFlags -contains $prev) {
        return  # a file name: the shell's own completion
    } elseif ($wordToComplete.StartsWith('-')) {
        $candidates = if ($commandFlags.ContainsKey($command)) { $commandFlags[$command] } else { $rootFlags }
    } elseif ($command -eq '') {
        $candidates = $commands
    } elseif ($commandArgs.ContainsKey($command)) {
        $candidates = if ($nargs -eq 0) { $commandArgs[$command] } else { @() }
    } else {
        return  # file names
    }
    $found = @($candidates | Where-Object { $_ -like "$wordToComplete*" })
    if ($found.Count -eq 0) {
        # An empty answer would fall back to file names.
        return [System.Management.Automation.CompletionResult]::new(' ', ' ', 'ParameterValue', ' ')
    }
    $found | ForEach-Object {
        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)
    }
}
)ps";

// A text in PowerShell's single quotes.
std::string psQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string psArray(const std::vector<std::string>& words) {
  std::vector<std::string> quoted;
  for (const auto& w : words) quoted.push_back(psQuote(w));
  return "@(" + join(quoted, ", ") + ")";
}

}  // namespace

std::string PowerShellCompletion(const TreeInfo& tree) {
  std::vector<std::string> choices;
  std::vector<std::string> nothing;
  for (const auto& f : allFlags(tree)) {
    if (!takesValue(f)) continue;
    for (const auto& s : spellings(f)) {
      if (f.completes == ValueCompletion::Choices) {
        choices.push_back("        " + psQuote(s) + " = " + psArray(f.choices));
      } else if (f.completes == ValueCompletion::Nothing) {
        nothing.push_back(psQuote(s));
      }
    }
  }
  std::vector<std::string> commandFlags;
  std::vector<std::string> commandArgs;
  for (const auto& c : tree.commands) {
    commandFlags.push_back("        " + psQuote(c.name) + " = " +
                           psArray(spellingsOf(flagsOf(tree, c))));
    if (c.args == ArgCompletion::Commands || c.args == ArgCompletion::Shells) {
      commandArgs.push_back("        " + psQuote(c.name) + " = " + psArray(argWords(tree, c.args)));
    } else if (c.args == ArgCompletion::Nothing) {
      commandArgs.push_back("        " + psQuote(c.name) + " = @()");
    }
  }
  return FillTemplate(kPowerShell, {{"COMMANDS", psArray(commandNames(tree))},
                                    {"ROOT_FLAGS", psArray(spellingsOf(tree.root.flags))},
                                    {"VALUE_FLAGS", psArray(valueFlagSpellings(tree))},
                                    {"NOTHING_FLAGS", join(nothing, ", ")},
                                    {"CHOICES", join(choices, "\n")},
                                    {"COMMAND_FLAGS", join(commandFlags, "\n")},
                                    {"COMMAND_ARGS", join(commandArgs, "\n")}});
}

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
        auto script = CompletionScript(tool.Tree(), inv.args.front());
        if (!script) return Fail(script.error());
        inv.out << *script;
        return {};
      },
      .args = ArgCompletion::Shells,
  });
}

}  // namespace quiltmark::cli
