/*
 * Turns the command tree into the word lists that the shell scripts are filled with. The flag
 * helpers build on each other: spellings writes one flag, spellingsOf a list of them, and
 * valueFlagSpellings filters allFlags before spelling what is left. They count on the root's flags
 * already including the global ones.
 */
#include "tool/app/completion_words.hpp"

#include <algorithm>

namespace quiltmark::cli::completion {

std::vector<std::string> spellings(const FlagInfo& f) {
  std::vector<std::string> out;
  if (!f.shortName.empty()) out.push_back("-" + f.shortName);
  out.push_back("--" + f.longName);
  return out;
}

std::string join(const std::vector<std::string>& words, std::string_view sep) {
  std::string out;
  for (const auto& w : words) {
    // The separator depends on the text so far, so empty words at the start leave none behind.
    if (!out.empty()) out += sep;
    out += w;
  }
  return out;
}

std::vector<FlagInfo> flagsOf(const TreeInfo& tree, const CommandInfo& cmd) {
  std::vector<FlagInfo> flags = cmd.flags;
  // Compared by address: pass tree.root itself, as a copy of it would get the global flags twice.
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

std::vector<FlagInfo> allFlags(const TreeInfo& tree) {
  std::vector<FlagInfo> flags = tree.root.flags;
  for (const auto& c : tree.commands) {
    for (const auto& f : c.flags) {
      // The first flag with a long name wins, so commands that share a name also share its choices
      // in scripts built from this list.
      bool seen = std::any_of(flags.begin(), flags.end(),
                              [&](const FlagInfo& g) { return g.longName == f.longName; });
      if (!seen) flags.push_back(f);
    }
  }
  return flags;
}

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

std::string argumentName(const CommandInfo& c) {
  const std::size_t space = c.use.find(' ');
  if (space == std::string::npos) return {};
  std::string name = c.use.substr(space + 1);
  // Without a second blank, find gives npos and the whole rest is kept: "help [command]" gives
  // command.
  name = name.substr(0, name.find(' '));
  std::erase_if(name, [](char ch) { return ch == '<' || ch == '>' || ch == '[' || ch == ']'; });
  return name;
}

}  // namespace quiltmark::cli::completion
