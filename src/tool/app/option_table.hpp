#pragma once
// The tool's global options, one row each: the parser's option, its help line, its completion
// entry and manual entry, its configuration key with the key's default, and its environment
// variables are all made from the row.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quiltmark/errors.hpp"
#include "tool/app/command_tree.hpp"
#include "tool/config/config_loader.hpp"

namespace CLI {
class App;
}

namespace quiltmark::cli {

// How an option's text is taken in.
enum class OptionType {
  Int,       // a whole number
  Float,     // a floating-point number
  Text,      // any text
  TextList,  // entries separated by commas; a repeated option adds to the list
  Format,    // a FormatFlag name: "png", "svg" or "webp"
};

struct OptionRow {
  std::string name = {};       // without dashes; also the configuration key
  std::string shortName = {};  // one letter, or empty
  OptionType type = OptionType::Text;
  // What the key gives when neither the command line, the environment nor the file do.
  Value defaultValue = {};
  std::string help = {};
  // Bound to the configuration key `name` and to its environment variable (EnvName).
  bool keyed = true;
  // Also read from the older environment name without the prefix (BareEnvName), leniently.
  // Only the options that had that name before keep it; a new option has the prefixed one.
  bool bareEnv = false;
  // What the shell offers for the value; `choices` holds the words of Choices.
  ValueCompletion completes = ValueCompletion::Nothing;
  std::vector<std::string> choices = {};
};

// The global options, in the order they are defined and listed.
const std::vector<OptionRow>& GlobalOptionRows();

// The help, completion and manual entry of a row.
FlagInfo FlagInfoOf(const OptionRow& row);

// The value that one text gives for the row, or why it gives none ("not an integer", "not a
// number", the format's message). A list's entries are appended to `list` and the value is
// the whole list so far, so that repeated texts add up as repeated options do.
Result<Value> ParseOptionText(const OptionRow& row, std::string_view text,
                              std::vector<Value>& list);

// The keyed row (an option with a configuration key) of that name, or nullptr.
const OptionRow* FindKeyedOption(std::string_view name);

// A loader that knows every keyed row's default.
ConfigLoader LoaderWithDefaults();

// The environment variable of a keyed row: QUILTMARK_ and the key in upper case, hyphens as
// underscores (QUILTMARK_BG_COLOR); empty for a row without a key.
std::string EnvName(const OptionRow& row);
// The older name of a row with `bareEnv`: the key in upper case, hyphens kept (BG-COLOR);
// empty for every other row.
std::string BareEnvName(const OptionRow& row);

// A variable's text, or none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> ProcessEnv(const std::string& name);

// Hands the loader what the environment gives for each keyed row; a variable set to the empty
// text counts as not set. The prefixed variable is checked as the option's text is, and a text
// the option would refuse is the error, naming the variable. Without it the bare name, where
// the row has one, is taken as text and read leniently, as the file's values are; when that
// value is the one that counts (no option given for the row) and a number of the row's type
// cannot be read from it, one line on `warnings` says that it reads as 0. Warnings are written
// only when there is no error.
Status ApplyEnvironment(ConfigLoader& loader, const EnvLookup& env, std::ostream& warnings);

// The global options as the command line gave them.
class GivenOptions {
 public:
  // Defines every row's option on `root`, where every command accepts it; what is given is
  // checked by the row's type and kept here.
  void Define(CLI::App& root);
  // The configuration file named by --config, or empty.
  const std::string& ConfigFile() const noexcept { return configFile_; }
  // Hands the loader the options given for its keys.
  void ApplyTo(ConfigLoader& loader) const;

 private:
  std::string configFile_;
  std::vector<std::pair<std::string, Value>> given_;  // by key, the last given value
};

}  // namespace quiltmark::cli
