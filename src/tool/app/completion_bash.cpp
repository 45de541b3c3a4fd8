// The bash completion script, written from the command tree.
#include "tool/app/completion.hpp"
#include "tool/app/completion_words.hpp"
#include "tool/app/text_template.hpp"

namespace quiltmark::cli {

using namespace completion;

namespace {

// Bash normally splits words at "=", so "--size=64" arrives as three words, and the loop skips "="
// and the value after it. The blanks inside the quotes around VALUE_FLAGS matter: the test looks
// for the word with a blank on each side, so a flag is not found as part of a longer one. In
// "quiltmark --size 64 generate", if --size takes a value, 64 is skipped and generate becomes cmd.
// The word under the cursor is not counted, since the loop stops before COMP_CWORD.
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

// Gives the body of one case arm, with its closing ";;". When "--flag=va" reaches the script as a
// single word, prefix holds "--flag=" and compgen -P puts it back before each choice, as the
// candidate replaces the whole word. File and directory names are offered only without such a
// prefix; otherwise COMPREPLY stays empty.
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
    // The flags come from flagsOf, so an arm holds the command's own flags and the global ones.
    commandFlags.push_back("        " + c.name + ") echo \"" + join(spellingsOf(flagsOf(tree, c))) +
                           "\" ;;");
  }
  // This arm must stay last, as case takes the first pattern that matches. It answers when no
  // command is typed yet or the word is not a known command.
  commandFlags.push_back("        *) echo \"" + join(spellingsOf(tree.root.flags)) + "\" ;;");

  std::vector<std::string> flagValues;
  for (const auto& f : allFlags(tree)) {
    if (!takesValue(f)) continue;
    // The spellings form one pattern, such as "-s|--size)".
    flagValues.push_back("            " + join(spellings(f), "|") + ") " + bashFlagValue(f));
  }

  std::vector<std::string> arguments;
  for (const auto& c : tree.commands) {
    switch (c.args) {
      case ArgCompletion::Commands:
      case ArgCompletion::Shells:
        // The first parenthesis in the raw string closes the case pattern. The nargs test limits
        // the words to the first argument; after it COMPREPLY stays empty.
        arguments.push_back("        " + c.name +
                            R"() (( nargs == 0 )) && COMPREPLY=( $(compgen -W ")" +
                            join(argWords(tree, c.args)) + R"(" -- "$cur") ) ;;)");
        break;
      case ArgCompletion::Files:
        // No nargs test here, so file names are offered for every argument of the command.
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

}  // namespace quiltmark::cli
