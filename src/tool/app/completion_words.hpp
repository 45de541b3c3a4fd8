#pragma once
// What every shell's completion script needs from the command tree: the spellings of the
// flags, the commands, and the words the arguments complete to. Shared by the scripts of
// completion_<shell>.cpp.
#include <string>
#include <string_view>
#include <vector>

#include "tool/app/command_tree.hpp"

namespace quiltmark::cli::completion {

inline bool takesValue(const FlagInfo& f) {
  return !f.valueType.empty();
}
// "-s" (if it has a short name) and "--size".
std::vector<std::string> spellings(const FlagInfo& f);
std::string join(const std::vector<std::string>& words, std::string_view sep = " ");

// Every flag a command accepts: its own, then the global ones.
std::vector<FlagInfo> flagsOf(const TreeInfo& tree, const CommandInfo& cmd);
std::vector<std::string> spellingsOf(const std::vector<FlagInfo>& flags);
// Every flag of the tree, each spelling once.
std::vector<FlagInfo> allFlags(const TreeInfo& tree);
// The spellings of every flag that takes a value.
std::vector<std::string> valueFlagSpellings(const TreeInfo& tree);

std::vector<std::string> commandNames(const TreeInfo& tree);
const std::vector<std::string>& shells();
// The words an argument of that kind completes to (commands, shells), or none.
std::vector<std::string> argWords(const TreeInfo& tree, ArgCompletion args);
// What the usage line calls the first argument ("batch <input-file>": input-file).
std::string argumentName(const CommandInfo& c);

}  // namespace quiltmark::cli::completion
