// The PowerShell completion script, written from the command tree.
#include "tool/app/completion.hpp"
#include "tool/app/completion_words.hpp"
#include "tool/app/text_template.hpp"

namespace quiltmark::cli {

using namespace completion;

namespace {

// A bare return hands completion back to the shell, which offers file names, while an empty answer
// must be replaced by a blank candidate to keep them away. The order of the tests matters:
// $valueFlags also holds the flags listed in $choices and $nothingFlags, so it is tested after
// both and catches just those whose value is a file or directory. $before takes the words that end
// before the cursor; a word that touches the cursor is the one being completed.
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
  // A single quote is doubled and nothing else needs escaping: it's becomes 'it''s'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Writes an array literal such as @('bash', 'zsh'). No words give @(), which the script reads as
// "nothing to offer".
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
    // The script looks up the previous word just as it was typed, so the short and the long
    // spelling each need an entry. A hashtable literal may not repeat a key, and keys that differ
    // only in case count as the same; allFlags helps by giving each long name once.
    for (const auto& s : spellings(f)) {
      if (f.completes == ValueCompletion::Choices) {
        choices.push_back("        " + psQuote(s) + " = " + psArray(f.choices));
      } else if (f.completes == ValueCompletion::Nothing) {
        // Flags whose value is a file or directory go in neither list, which lets the script reach
        // its return for file names.
        nothing.push_back(psQuote(s));
      }
    }
  }
  std::vector<std::string> commandFlags;
  std::vector<std::string> commandArgs;
  for (const auto& c : tree.commands) {
    commandFlags.push_back("        " + psQuote(c.name) + " = " +
                           psArray(spellingsOf(flagsOf(tree, c))));
    // A command that takes files gets no entry on purpose: a missing key means file names, whereas
    // the empty array written below means that nothing is offered.
    if (c.args == ArgCompletion::Commands || c.args == ArgCompletion::Shells) {
      commandArgs.push_back("        " + psQuote(c.name) + " = " + psArray(argWords(tree, c.args)));
    } else if (c.args == ArgCompletion::Nothing) {
      commandArgs.push_back("        " + psQuote(c.name) + " = @()");
    }
  }
  // NOTHING_FLAGS is joined without psArray because the template already has @( ) around it; the
  // other arrays bring their own.
  return FillTemplate(kPowerShell, {{"COMMANDS", psArray(commandNames(tree))},
                                    {"ROOT_FLAGS", psArray(spellingsOf(tree.root.flags))},
                                    {"VALUE_FLAGS", psArray(valueFlagSpellings(tree))},
                                    {"NOTHING_FLAGS", join(nothing, ", ")},
                                    {"CHOICES", join(choices, "\n")},
                                    {"COMMAND_FLAGS", join(commandFlags, "\n")},
                                    {"COMMAND_ARGS", join(commandArgs, "\n")}});
}

}  // namespace quiltmark::cli
