/*
 * Turns a TreeInfo into completion scripts for bash, zsh, fish and PowerShell, and registers the
 * command that prints them. CompletionScript picks a writer by shell name; bash and zsh share
 * bashBody, while the other two build their own text. Small helpers decide what a flag's value
 * completes to and which words apply, so the scripts agree on that. The bash and PowerShell
 * scripts work out the current command and flag themselves, whereas the fish script states
 * conditions and leaves that to fish.
 */
#include "cli/completion.hpp"

#include <algorithm>
#include <ostream>

#include "cli/root.hpp"
#include "util/quote.hpp"

namespace quiltmark::cli {
namespace {

// What the value of a flag completes to.
enum class ValueKind { Choices, Nothing, Files };

// Choices win over the type, so an int flag with a list offers that list. A "string" without
// choices falls through to file names.
ValueKind valueKind(const FlagInfo& f) {
  if (!f.choices.empty()) return ValueKind::Choices;
  if (f.valueType == "int" || f.valueType == "float64" || f.valueType == "strings") {
    return ValueKind::Nothing;
  }
  return ValueKind::Files;
}

bool takesValue(const FlagInfo& f) {
  return !f.valueType.empty();
}

std::vector<std::string> spellings(const FlagInfo& f) {
  std::vector<std::string> out;
  if (!f.shortName.empty()) out.push_back("-" + f.shortName);
  out.push_back("--" + f.longName);
  return out;
}

// {"a", "b"} gives "a b": the separator is left out only while the result is still empty. The
// scripts split this text at spaces again, so a word must not hold one itself.
std::string joinWords(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Every flag a command accepts: its own, then the global ones.
std::vector<FlagInfo> flagsOf(const TreeInfo& tree, const CommandInfo& cmd) {
  std::vector<FlagInfo> flags = cmd.flags;
  // The root is told apart by address, so cmd has to be the tree's own object and not a copy. It
  // is left out because its list already holds the global flags.
  if (&cmd != &tree.root)
    flags.insert(flags.end(), tree.globalFlags.begin(), tree.globalFlags.end());
  return flags;
}

// Every flag of the tree, each spelling once.
std::vector<FlagInfo> allFlags(const TreeInfo& tree) {
  std::vector<FlagInfo> flags = tree.root.flags;
  for (const auto& c : tree.commands) {
    for (const auto& f : c.flags) {
      // Compared by long name, with the root's flags first: a command's "help" is dropped because
      // the root has one, and where two commands share a name the first one's type and choices
      // stand for both.
      bool seen = std::any_of(flags.begin(), flags.end(),
                              [&](const FlagInfo& g) { return g.longName == f.longName; });
      if (!seen) flags.push_back(f);
    }
  }
  return flags;
}

std::vector<std::string> commandNames(const TreeInfo& tree) {
  std::vector<std::string> names;
  for (const auto& c : tree.commands) names.push_back(c.name);
  return names;
}

// CompletionScript tests for these names on its own, so a shell added here needs a branch there.
const std::vector<std::string>& shells() {
  static const std::vector<std::string> names = {"bash", "zsh", "fish", "powershell"};
  return names;
}

// Files and Nothing both give an empty list, so a caller has to tell those two apart before
// asking.
std::vector<std::string> argWords(const TreeInfo& tree, ArgCompletion args) {
  if (args == ArgCompletion::Commands) return commandNames(tree);
  if (args == ArgCompletion::Shells) return shells();
  return {};
}

// The body shared by bash and zsh (which runs it through its bash emulation).
std::string bashBody(const TreeInfo& tree) {
  const std::string fn = "_" + tree.program;
  std::vector<std::string> valueFlags;
  for (const auto& f : allFlags(tree)) {
    if (!takesValue(f)) continue;
    for (const auto& s : spellings(f)) valueFlags.push_back(s);
  }

  std::string out;
  // The space at both ends lets the script look for " $word " and match whole flags only: in a
  // list such as " -o --output " the word "--out" is not found.
  out += "__" + tree.program + "_value_flags=\" " + joinWords(valueFlags) + " \"\n\n";

  // The flags a command accepts.
  out += "__" + tree.program + "_flags() {\n    case \"$1\" in\n";
  for (const auto& c : tree.commands) {
    std::vector<std::string> words;
    for (const auto& f : flagsOf(tree, c)) {
      for (const auto& s : spellings(f)) words.push_back(s);
    }
    out += "        " + c.name + ") echo \"" + joinWords(words) + "\" ;;\n";
  }
  {
    std::vector<std::string> words;
    for (const auto& f : tree.root.flags) {
      for (const auto& s : spellings(f)) words.push_back(s);
    }
    // The catch-all arm comes last because case takes the first match. It answers for an empty
    // command name, when none has been typed yet, and for an unknown one.
    out += "        *) echo \"" + joinWords(words) + "\" ;;\n";
  }
  out += "    esac\n}\n\n";

  // IFS is narrowed to a line break so that a file name with spaces stays one candidate. compopt
  // is called only where the shell has it, and tells bash to treat the candidates as file names.
  out += "__" + tree.program +
         "_files() {\n"
         "    local IFS=$'\\n'\n"
         "    COMPREPLY=( $(compgen -f -- \"$1\") )\n"
         "    if type compopt &>/dev/null; then compopt -o filenames 2>/dev/null; fi\n"
         "    return 0\n"
         "}\n\n";

  out += fn + "() {\n";
  // Bash normally splits at "=", so "--flag=x" arrives as three words. With the flag at index 1,
  // the scan adds 2 to reach x at 3 and the loop steps to 4; for "--flag x" it adds 1 and goes on
  // at 3. Without these jumps x would be taken for the command.
  out +=
      "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"\"\n"
      "    (( COMP_CWORD > 0 )) && prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "    COMPREPLY=()\n"
      "\n"
      "    # The command is the first word that is neither a flag nor a flag's value.\n"
      "    local cmd=\"\" nargs=0 i word\n"
      "    for (( i = 1; i < COMP_CWORD; i++ )); do\n"
      "        word=\"${COMP_WORDS[i]}\"\n"
      "        if [[ \"$word\" == -* ]]; then\n"
      "            if [[ \"$word\" != *=* && \"$__" +
      tree.program +
      "_value_flags\" == *\" $word \"* ]]; then\n"
      "                if [[ \"${COMP_WORDS[i+1]}\" == \"=\" ]]; then (( i += 2 )); else (( i += 1 "
      ")); fi\n"
      "            fi\n"
      "        elif [[ \"$word\" == \"=\" ]]; then\n"
      "            (( i += 1 ))\n"
      "        elif [[ -z \"$cmd\" ]]; then\n"
      "            cmd=\"$word\"\n"
      "        else\n"
      "            (( nargs += 1 ))\n"
      "        fi\n"
      "    done\n"
      "\n"
      "    # Completing a flag's value: after \"--flag \", \"--flag=\" or inside \"--flag=...\".\n"
      "    local flag=\"\" prefix=\"\"\n"
      "    if [[ \"$cur\" == \"=\" && \"$prev\" == -* ]]; then\n"
      "        flag=\"$prev\"; cur=\"\"\n"
      "    elif [[ \"$prev\" == \"=\" ]] && (( COMP_CWORD >= 2 )); then\n"
      "        flag=\"${COMP_WORDS[COMP_CWORD-2]}\"\n"
      "    elif [[ \"$cur\" == --*=* ]]; then\n"
      "        flag=\"${cur%%=*}\"; prefix=\"$flag=\"; cur=\"${cur#*=}\"\n"
      "    elif [[ \"$prev\" == -* && \"$prev\" != *=* && \"$__" +
      tree.program +
      "_value_flags\" == *\" $prev \"* ]]; then\n"
      "        flag=\"$prev\"\n"
      "    fi\n"
      "    if [[ -n \"$flag\" ]]; then\n"
      "        case \"$flag\" in\n";
  // One case arm for each flag that takes a value, with its spellings as the pattern, such as
  // "-o|--output)". A switch gets no arm, so "--switch=" reaches the script's return with no
  // candidates.
  for (const auto& f : allFlags(tree)) {
    if (!takesValue(f)) continue;
    std::string pattern;
    for (const auto& s : spellings(f)) pattern += (pattern.empty() ? "" : "|") + s;
    out += "            " + pattern + ") ";
    switch (valueKind(f)) {
      case ValueKind::Choices:
        // compgen matches the bare choices against cur and puts the prefix on afterwards. The
        // prefix is set only when "--flag=..." is a single word, which the candidate replaces
        // whole; in the split forms it is empty.
        out += "COMPREPLY=( $(compgen -P \"$prefix\" -W \"" + joinWords(f.choices) +
               "\" -- \"$cur\") ) ;;\n";
        break;
      case ValueKind::Nothing:
        out += "COMPREPLY=() ;;\n";
        break;
      case ValueKind::Files:
        // File names carry no prefix, so they are offered only when the value is a word of its
        // own; for a one-word "--flag=..." COMPREPLY stays empty.
        out += "[[ -z \"$prefix\" ]] && __" + tree.program + "_files \"$cur\" ;;\n";
        break;
    }
  }
  // The early return keeps a flag's value from also being completed as a command or argument. Only
  // after that is a leading dash read as the start of a flag name.
  out +=
      "        esac\n"
      "        return 0\n"
      "    fi\n"
      "\n"
      "    if [[ \"$cur\" == -* ]]; then\n"
      "        COMPREPLY=( $(compgen -W \"$(__" +
      tree.program +
      "_flags \"$cmd\")\" -- \"$cur\") )\n"
      "        return 0\n"
      "    fi\n"
      "\n"
      "    case \"$cmd\" in\n"
      "        \"\") COMPREPLY=( $(compgen -W \"" +
      joinWords(commandNames(tree)) + "\" -- \"$cur\") ) ;;\n";
  for (const auto& c : tree.commands) {
    switch (c.args) {
      case ArgCompletion::Commands:
      case ArgCompletion::Shells:
        // nargs counts the words after the command, so only the first argument is completed:
        // "completion ba" offers bash, while "completion bash z" has nargs 1 and offers nothing.
        out += "        " + c.name + ") (( nargs == 0 )) && COMPREPLY=( $(compgen -W \"" +
               joinWords(argWords(tree, c.args)) + "\" -- \"$cur\") ) ;;\n";
        break;
      case ArgCompletion::Files:
        out += "        " + c.name + ") __" + tree.program + "_files \"$cur\" ;;\n";
        break;
      // No arm is needed, since COMPREPLY was emptied at the start of the function.
      case ArgCompletion::Nothing:
        break;
    }
  }
  out +=
      "    esac\n"
      "    return 0\n"
      "}\n\n"
      "complete -F " +
      fn + " " + tree.program + "\n";
  return out;
}

// A text in fish's single quotes.
std::string fishQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    // Within fish's single quotes only the quote and the backslash can be escaped, so it's becomes
    // 'it\'s'.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// A text in PowerShell's single quotes.
std::string psQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    // A backslash does not escape here; a quote is doubled, so it's becomes 'it''s'.
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string psArray(const std::vector<std::string>& words) {
  std::string out = "@(";
  for (std::size_t i = 0; i < words.size(); ++i) out += (i ? ", " : "") + psQuote(words[i]);
  return out + ")";
}

std::string fishFlag(const TreeInfo& tree, const FlagInfo& f, const std::string& condition) {
  std::string line = "complete -c " + tree.program;
  if (!condition.empty()) line += " -n " + fishQuote(condition);
  if (!f.shortName.empty()) line += " -s " + f.shortName;
  line += " -l " + f.longName;
  if (takesValue(f)) {
    // -x asks for a value and shuts out file names; -r -F asks for one and brings file names back
    // in spite of the script's general -f. A switch gets none of these.
    switch (valueKind(f)) {
      case ValueKind::Choices:
        line += " -x -a " + fishQuote(joinWords(f.choices));
        break;
      case ValueKind::Nothing:
        line += " -x";
        break;
      case ValueKind::Files:
        line += " -r -F";
        break;
    }
  }
  return line + " -d " + fishQuote(f.help) + "\n";
}

}  // namespace

std::string BashCompletion(const TreeInfo& tree) {
  return "# bash completion for " + tree.program + "\n# Load it with: source <(" + tree.program +
         " completion bash)\n\n" + bashBody(tree);
}

std::string ZshCompletion(const TreeInfo& tree) {
  // #compdef has to stand on the first line for zsh to pick the file up as a completion function.
  // bashcompinit supplies the complete command that the shared body ends with, and needs compinit
  // to have run before it.
  return "#compdef " + tree.program + "\n# zsh completion for " + tree.program +
         ", through zsh's bash completion support.\n# Load it with: source <(" + tree.program +
         " completion zsh)\n\n"
         "autoload -U +X compinit && compinit\n"
         "autoload -U +X bashcompinit && bashcompinit\n\n" +
         bashBody(tree);
}

std::string FishCompletion(const TreeInfo& tree) {
  const std::string& p = tree.program;
  std::string out =
      "# fish completion for " + p + "\n# Load it with: " + p + " completion fish | source\n\n";
  // Drops completions defined earlier for the program, so loading the script twice does not pile
  // them up.
  out += "complete -c " + p + " -e\n";
  // Nothing completes to file names unless said so below.
  out += "complete -c " + p + " -f\n";
  for (const auto& c : tree.commands) {
    // The condition holds only until a command has been typed, so command names are not offered
    // again after one.
    out += "complete -c " + p + " -n __fish_use_subcommand -a " + c.name + " -d " +
           fishQuote(c.shortDesc) + "\n";
  }
  // Without a condition these hold after a command too. That covers the global flags, which is why
  // the loop below goes through c.flags and not flagsOf.
  for (const auto& f : tree.root.flags) out += fishFlag(tree, f, "");
  for (const auto& c : tree.commands) {
    const std::string cond = "__fish_seen_subcommand_from " + c.name;
    for (const auto& f : c.flags) {
      if (f.longName == "help") continue;  // already offered everywhere
      out += fishFlag(tree, f, cond);
    }
    switch (c.args) {
      case ArgCompletion::Commands:
      case ArgCompletion::Shells:
        out += "complete -c " + p + " -n " + fishQuote(cond) + " -a " +
               fishQuote(joinWords(argWords(tree, c.args))) + "\n";
        break;
      case ArgCompletion::Files:
        out += "complete -c " + p + " -n " + fishQuote(cond) + " -F\n";
        break;
      case ArgCompletion::Nothing:
        break;
    }
  }
  return out;
}

std::string PowerShellCompletion(const TreeInfo& tree) {
  const std::string& p = tree.program;
  std::vector<std::string> valueFlags;
  std::string choices;
  // Flags of type "strings" land here too: the list holds those whose value has no suggestions.
  std::string numeric;
  for (const auto& f : allFlags(tree)) {
    if (!takesValue(f)) continue;
    for (const auto& s : spellings(f)) {
      // Each spelling goes into valueFlags even if choices or numeric takes it as well. The script
      // tests those two first, so a flag it finds only in valueFlags is one for file names.
      valueFlags.push_back(s);
      if (valueKind(f) == ValueKind::Choices) {
        choices += "        " + psQuote(s) + " = " + psArray(f.choices) + "\n";
      } else if (valueKind(f) == ValueKind::Nothing) {
        numeric += (numeric.empty() ? "" : ", ") + psQuote(s);
      }
    }
  }
  std::string commandFlags;
  std::string commandArgs;
  for (const auto& c : tree.commands) {
    std::vector<std::string> words;
    for (const auto& f : flagsOf(tree, c)) {
      for (const auto& s : spellings(f)) words.push_back(s);
    }
    commandFlags += "        " + psQuote(c.name) + " = " + psArray(words) + "\n";
    if (c.args == ArgCompletion::Commands || c.args == ArgCompletion::Shells) {
      commandArgs += "        " + psQuote(c.name) + " = " + psArray(argWords(tree, c.args)) + "\n";
    } else if (c.args == ArgCompletion::Nothing) {
      // An empty array and a missing entry differ: with @() the script answers with a blank
      // candidate, while a command that takes files has no entry and the script returns nothing,
      // leaving file names to the shell.
      commandArgs += "        " + psQuote(c.name) + " = @()\n";
    }
  }
  std::vector<std::string> rootFlags;
  for (const auto& f : tree.root.flags) {
    for (const auto& s : spellings(f)) rootFlags.push_back(s);
  }

  std::string out = "# powershell completion for " + p + "\n# Load it with: " + p +
                    " completion powershell | Out-String | Invoke-Expression\n\n";
  // A word counts as typed only if it ends before the cursor. In "quiltmark completion" the last
  // word ends at offset 20: with the cursor at 20 it is still being completed, and after a space,
  // at 21, it is in $before and becomes the command. The scan starts at 1 to pass over the program
  // name.
  out +=
      "Register-ArgumentCompleter -Native -CommandName " + psQuote(p) +
      " -ScriptBlock {\n"
      "    param($wordToComplete, $commandAst, $cursorPosition)\n"
      "    $commands = " +
      psArray(commandNames(tree)) +
      "\n"
      "    $rootFlags = " +
      psArray(rootFlags) +
      "\n"
      "    $valueFlags = " +
      psArray(valueFlags) +
      "\n"
      "    $numericFlags = @(" +
      numeric +
      ")\n"
      "    $choices = @{\n" +
      choices +
      "    }\n"
      "    $commandFlags = @{\n" +
      commandFlags +
      "    }\n"
      "    $commandArgs = @{\n" +
      commandArgs +
      "    }\n"
      "\n"
      "    # The words before the one being completed.\n"
      "    $before = @($commandAst.CommandElements |\n"
      "        Where-Object { $_.Extent.EndOffset -lt $cursorPosition } |\n"
      "        ForEach-Object { $_.ToString() })\n"
      "    $command = ''\n"
      "    $nargs = 0\n"
      "    for ($i = 1; $i -lt $before.Count; $i++) {\n"
      "        $w = $before[$i]\n"
      "        if ($w.StartsWith('-')) {\n"
      "            if (-not $w.Contains('=') -and $valueFlags -contains $w) { $i++ }\n"
      "        } elseif ($command -eq '') { $command = $w } else { $nargs++ }\n"
      "    }\n"
      "    $prev = if ($before.Count -gt 1) { $before[-1] } else { '' }\n"
      "\n"
      "    $candidates = $null\n"
      "    if ($choices.ContainsKey($prev)) {\n"
      "        $candidates = $choices[$prev]\n"
      "    } elseif ($numericFlags -contains $prev) {\n"
      "        $candidates = @()\n"
      "    } elseif ($valueFlags -contains $prev) {\n"
      "        return  # a file name: the shell's own completion\n"
      "    } elseif ($wordToComplete.StartsWith('-')) {\n"
      "        $candidates = if ($commandFlags.ContainsKey($command)) { $commandFlags[$command] } "
      "else { $rootFlags }\n"
      "    } elseif ($command -eq '') {\n"
      "        $candidates = $commands\n"
      "    } elseif ($commandArgs.ContainsKey($command)) {\n"
      "        $candidates = if ($nargs -eq 0) { $commandArgs[$command] } else { @() }\n"
      "    } else {\n"
      "        return  # file names\n"
      "    }\n"
      "    $found = @($candidates | Where-Object { $_ -like \"$wordToComplete*\" })\n"
      "    if ($found.Count -eq 0) {\n"
      "        # An empty answer would fall back to file names.\n"
      "        return [System.Management.Automation.CompletionResult]::new(' ', ' ', "
      "'ParameterValue', ' ')\n"
      "    }\n"
      "    $found | ForEach-Object {\n"
      "        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)\n"
      "    }\n"
      "}\n";
  return out;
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
        // The tree is asked for when the command runs, not at registration. The lambda holds tool
        // by reference, so tool must outlive it, and front() relies on exactArgs = 1.
        auto script = CompletionScript(tool.Tree(), inv.args.front());
        if (!script) return Fail(script.error());
        inv.out << *script;
        return {};
      },
      .args = ArgCompletion::Shells,
  });
}

}  // namespace quiltmark::cli
