// The fish completion script, written from the command tree.
#include <algorithm>

#include "tool/app/completion.hpp"
#include "tool/app/completion_words.hpp"
#include "tool/app/text_template.hpp"

namespace quiltmark::cli {

using namespace completion;

namespace {

// Two things hold the script together. It erases earlier rules for quiltmark first, so loading it
// again does not double them, and it turns file names off for the whole command, so a rule that
// wants them must say -F. __quiltmark_words is what the conditions build on: for "quiltmark --size
// 64 generate" it drops the program name, skips 64 if --size takes a value, and prints generate
// alone. A word like "--size=64" is dropped as a flag and skips nothing after it.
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
  // Backslash and single quote are the characters escaped inside fish's single quotes: it's
  // becomes 'it\'s'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// Builds one complete line. An empty condition leaves out -n, which makes the flag available at
// any point of the command line.
std::string fishFlag(const FlagInfo& f, const std::string& condition) {
  std::string line = "complete -c quiltmark";
  if (!condition.empty()) line += " -n " + fishQuote(condition);
  if (!f.shortName.empty()) line += " -s " + f.shortName;
  line += " -l " + f.longName;
  if (takesValue(f)) {
    switch (f.completes) {
      case ValueCompletion::Choices:
        // The choices go in as one quoted word, which fish splits at blanks. -x means that a value
        // is required and file names are not offered.
        line += " -x -a " + fishQuote(join(f.choices));
        break;
      case ValueCompletion::Files:
        // -F brings back the file names that the script's general -f turned off.
        line += " -r -F";
        break;
      case ValueCompletion::Directories:
        // The parentheses are quoted so that fish runs the function at each completion and not
        // once while loading the script.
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
    // A root flag that is also global gets no condition, as it is accepted after the command too.
    // The others are offered only until a command is typed. The long name decides whether two
    // flags are the same.
    const bool isGlobal = std::any_of(tree.globalFlags.begin(), tree.globalFlags.end(),
                                      [&](const FlagInfo& g) { return g.longName == f.longName; });
    global.push_back(fishFlag(f, isGlobal ? "" : "__quiltmark_no_command"));
  }
  std::vector<std::string> perCommand;
  for (const auto& c : tree.commands) {
    std::vector<std::string> lines;
    // Only the command's own flags are needed here, since the global ones already have rules
    // without a condition.
    for (const auto& f : c.flags) lines.push_back(fishFlag(f, "__quiltmark_command_is " + c.name));
    switch (c.args) {
      case ArgCompletion::Commands:
      case ArgCompletion::Shells:
        // The condition counts the words before the cursor, so these words are offered while the
        // command stands alone and no longer once an argument follows it.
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

}  // namespace quiltmark::cli
