/*
 * Keeps the one table of global options and turns the texts given for them, on the command line or
 * in the environment, into typed values for a ConfigLoader. Parser options, help entries, defaults
 * and variable names are derived from its rows. ParseOptionText checks the texts of both sources,
 * so an option and its prefixed variable accept the same ones. GivenOptions collects values while
 * the parser runs and hands them over afterwards; that has to come before ApplyEnvironment, which
 * asks the loader which options were given.
 */
#include "tool/app/option_table.hpp"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdlib>
#include <ostream>

#include "base/numbers.hpp"
#include "base/quote.hpp"
#include "base/strfmt.hpp"
#include "quiltmark/config.hpp"
#include "quiltmark/defaults.hpp"
#include "tool/config/format_flag.hpp"

namespace quiltmark::cli {
namespace {

// The tool's own default size; the appearance defaults are the library's.
constexpr int64_t kDefaultSize = 200;

// Writes the range in the min,max form that the lightness options take, so that a default reads
// like a value a user could type: 0.4 and 0.8 give "0.4,0.8".
std::string rangeText(const LightnessRange& r) {
  return util::FormatShortest(r.Min) + "," + util::FormatShortest(r.Max);
}

std::vector<std::string> formatNames() {
  std::vector<std::string> names;
  for (const Format format : kFormats) names.push_back(FormatFlag(format).String());
  return names;
}

// The appearance defaults are read from the library's configuration, so a change there reaches the
// help and the loader without an edit here. A row is keyed and has no bare environment name unless
// it says otherwise.
std::vector<OptionRow> makeRows() {
  const Config library = DefaultConfig();
  return {
      {.name = "config",
       .type = OptionType::Text,
       .defaultValue = Value::Null(),
       .help = "config file (default is $HOME/.quiltmark.yaml)",
       .keyed = false,
       .completes = ValueCompletion::Files},
      {.name = "size",
       .shortName = "s",
       .type = OptionType::Int,
       .defaultValue = Value::Int(kDefaultSize),
       .help = "Size of the identicon in pixels",
       .bareEnv = true},
      {.name = "format",
       .shortName = "f",
       .type = OptionType::Format,
       .defaultValue = Value::String(FormatFlag().String()),
       .help = "Output format (\"png\", \"svg\" or \"webp\")",
       .bareEnv = true,
       .completes = ValueCompletion::Choices,
       .choices = formatNames()},
      // No default: unset is lossless, which no quality gives.
      {.name = "webp-quality",
       .type = OptionType::Int,
       .defaultValue = Value::Null(),
       .help = "Quality of lossy WebP output (1-100); lossless when not set"},
      {.name = "padding",
       .shortName = "p",
       .type = OptionType::Float,
       .defaultValue = Value::Float(library.Padding),
       .help = "Padding as percentage of icon size (0.0-0.5)",
       .bareEnv = true},
      {.name = "radius",
       .type = OptionType::Float,
       .defaultValue = Value::Float(library.Radius),
       .help = "Corner radius as a fraction of icon size (0.0-0.5; 0.5 is a circle)"},
      {.name = "color-saturation",
       .type = OptionType::Float,
       .defaultValue = Value::Float(library.ColorSaturation),
       .help = "Saturation for colored shapes (0.0-1.0)",
       .bareEnv = true},
      {.name = "grayscale-saturation",
       .type = OptionType::Float,
       .defaultValue = Value::Float(library.GrayscaleSaturation),
       .help = "Saturation for grayscale shapes (0.0-1.0)",
       .bareEnv = true},
      {.name = "bg-color",
       .type = OptionType::Text,
       .defaultValue = Value::String(library.BackgroundColor),
       .help = "Background color (hex format, e.g., #ffffff)",
       .bareEnv = true},
      {.name = "hue-restrictions",
       .type = OptionType::TextList,
       .defaultValue = Value::List({}),
       .help = "Restrict hues to specific degrees (0-360), e.g., --hue-restrictions=0,120,240",
       .bareEnv = true},
      {.name = "color-lightness",
       .type = OptionType::Text,
       .defaultValue = Value::String(rangeText(library.ColorLightnessRange)),
       .help = "Color lightness range as min,max (0.0-1.0)",
       .bareEnv = true},
      {.name = "grayscale-lightness",
       .type = OptionType::Text,
       .defaultValue = Value::String(rangeText(library.GrayscaleLightnessRange)),
       .help = "Grayscale lightness range as min,max (0.0-1.0)",
       .bareEnv = true},
      {.name = "png-supersampling",
       .type = OptionType::Int,
       .defaultValue = Value::Int(library.PNGSupersampling),
       .help = "PNG supersampling factor (1-16)",
       .bareEnv = true},
      {.name = "max-complexity",
       .type = OptionType::Int,
       .defaultValue = Value::Int(0),
       .help = "Highest complexity score an icon may have (0: the library's " +
               std::to_string(defaults::kMaxComplexity) + "; negative: no check)"},
  };
}

std::string valueTypeOf(OptionType type) {
  switch (type) {
    case OptionType::Int:
      return "int";
    case OptionType::Float:
      return "float64";
    case OptionType::TextList:
      return "strings";
    case OptionType::Format:
      return FormatFlag::Type();
    case OptionType::Text:
      break;
  }
  return "string";
}

// As help shows a default: a zero or empty one not at all, a text quoted.
std::string defaultTextOf(const OptionRow& row) {
  const Value& v = row.defaultValue;
  switch (v.kind) {
    case Value::Kind::Int:
      return v.integer == 0 ? "" : std::to_string(v.integer);
    case Value::Kind::Float:
      return v.number == 0 ? "" : util::FormatShortest(v.number);
    case Value::Kind::String:
      return v.text.empty() ? "" : util::Quote(v.text);
    // Null and list defaults end here, so config, webp-quality and hue-restrictions show no
    // default in the help.
    default:
      return "";
  }
}

std::string displayName(const OptionRow& row) {
  return row.shortName.empty() ? "--" + row.name : "-" + row.shortName + ", --" + row.name;
}

// Thrown inside the parser's callback and caught as a CLI::ParseError where the tool parses, which
// prints it with the usage. For --size=abc it reads: invalid argument "abc" for "-s, --size" flag:
// not an integer.
[[noreturn]] void badValue(const OptionRow& row, const std::string& text, std::string_view why) {
  throw CLI::ValidationError("invalid argument " + util::Quote(text) + " for " +
                             util::Quote(displayName(row)) + " flag: " + std::string(why));
}

Result<int64_t> parseInt(std::string_view text) {
  const auto v = util::ParseInt(text);
  // Told apart from other failures so that a whole number too large for int64_t is not reported as
  // "not an integer".
  if (!v && v.error() == util::NumberError::OutOfRange) return Fail(Error("value out of range"));
  if (!v) return Fail(Error("not an integer"));
  return *v;
}

// The row's value for one occurrence of the option; a list's entries are added to `list`.
Value valueOf(const OptionRow& row, const std::string& text, std::vector<Value>& list) {
  auto value = ParseOptionText(row, text, list);
  if (!value) badValue(row, text, value.error().Message());
  return std::move(*value);
}

}  // namespace

// Checks the form of the text, not the ranges named in the help: a size of -5 passes here as an
// Int.
Result<Value> ParseOptionText(const OptionRow& row, std::string_view text,
                              std::vector<Value>& list) {
  switch (row.type) {
    case OptionType::Int: {
      auto v = parseInt(text);
      if (!v) return Fail(v.error());
      return Value::Int(*v);
    }
    case OptionType::Float: {
      auto v = util::ParseFloat(text);
      if (!v) return Fail(Error("not a number"));
      return Value::Float(*v);
    }
    case OptionType::Format: {
      FormatFlag format;
      if (auto st = format.Set(text); !st) return Fail(st.error());
      return Value::String(std::string(text));
    }
    case OptionType::TextList:
      // An empty value ("--hue-restrictions=") adds nothing; an empty entry is kept, to be
      // refused like any entry that is not a number.
      if (!text.empty()) {
        // Each round takes the text up to the next comma: "0,,240" gives "0", "" and "240". At the
        // last entry comma is npos, and substr cuts the overlong count at the end of the text.
        for (std::size_t start = 0;;) {
          const std::size_t comma = text.find(',', start);
          list.push_back(Value::String(std::string(text.substr(start, comma - start))));
          if (comma == std::string_view::npos) break;
          start = comma + 1;
        }
      }
      return Value::List(list);
    case OptionType::Text:
      break;
  }
  return Value::String(std::string(text));
}

const OptionRow* FindKeyedOption(std::string_view name) {
  for (const OptionRow& row : GlobalOptionRows()) {
    if (row.keyed && row.name == name) return &row;
  }
  return nullptr;
}

// Built once, on the first call, and constant from then on. Callers rely on that: FindKeyedOption
// returns pointers to rows, and the callbacks made in GivenOptions::Define hold references to
// them.
const std::vector<OptionRow>& GlobalOptionRows() {
  static const std::vector<OptionRow> rows = makeRows();
  return rows;
}

FlagInfo FlagInfoOf(const OptionRow& row) {
  return FlagInfo{.shortName = row.shortName,
                  .longName = row.name,
                  .valueType = valueTypeOf(row.type),
                  .defaultText = defaultTextOf(row),
                  .help = row.help,
                  .completes = row.completes,
                  .choices = row.choices,
                  .portableHelp = {},
                  .key = row.keyed ? row.name : std::string(),
                  .envName = EnvName(row),
                  .bareEnvName = BareEnvName(row)};
}

std::string EnvName(const OptionRow& row) {
  if (!row.keyed) return {};
  std::string name = "QUILTMARK_";
  for (char c : row.name) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF. The key png-supersampling gives QUILTMARK_PNG_SUPERSAMPLING.
    name += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

std::string BareEnvName(const OptionRow& row) {
  if (!row.keyed || !row.bareEnv) return {};
  std::string name = row.name;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// A variable set to nothing gives an empty string, not none. The text is copied because a later
// change of the environment may overwrite what getenv points to.
std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// Expects the loader to hold the command line's options already, since HasFlag decides whether a
// warning is due. It stops at the first refused text, with the rows before it already set, so a
// caller should drop the loader on failure, as Tool::Run does.
Status ApplyEnvironment(ConfigLoader& loader, const EnvLookup& env, std::ostream& warnings) {
  // An empty QUILTMARK_SIZE is passed over like an unset one, so SIZE still gets its turn.
  auto set = [&env](const std::string& name) {
    auto text = env(name);
    return text && !text->empty() ? text : std::nullopt;
  };
  // Held back until every row is through, so that a failing run shows its error without warnings
  // before it.
  std::string warned;
  for (const OptionRow& row : GlobalOptionRows()) {
    if (!row.keyed) continue;
    const std::string name = EnvName(row);
    // The prefixed name wins: with QUILTMARK_SIZE=64 and SIZE=128 the value is 64, and SIZE is not
    // looked up.
    if (auto text = set(name)) {
      std::vector<Value> list;
      auto value = ParseOptionText(row, *text, list);
      if (!value) {
        return Fail(Error("invalid value " + util::Quote(*text) + " for " + name + ": " +
                          value.error().Message()));
      }
      loader.SetEnv(row.name, std::move(*value));
      continue;
    }
    const std::string bare = BareEnvName(row);
    auto text = bare.empty() ? std::nullopt : set(bare);
    if (!text) continue;
    Value value = Value::String(*text);
    // The bare names keep the file's lenient reading; a number lost to it is said once.
    if (!loader.HasFlag(row.name)) {
      // The test decides only about the warning; the value goes to the loader either way. SIZE=abc
      // is reported as read as 0, while QUILTMARK_SIZE=abc is an error.
      if (row.type == OptionType::Int && !value.ReadInt()) {
        warned += "Warning: environment variable " + bare + "=" + util::Quote(*text) +
                  " is not an integer; read as 0\n";
      } else if (row.type == OptionType::Float && !value.ReadFloat()) {
        warned += "Warning: environment variable " + bare + "=" + util::Quote(*text) +
                  " is not a number; read as 0\n";
      }
    }
    loader.SetEnv(row.name, std::move(value));
  }
  warnings << warned;
  return {};
}

ConfigLoader LoaderWithDefaults() {
  ConfigLoader loader;
  for (const OptionRow& row : GlobalOptionRows()) {
    if (row.keyed) loader.SetDefault(row.name, row.defaultValue);
  }
  return loader;
}

// The callbacks keep this and a reference to the row, so the GivenOptions must stay at its address
// and outlive the last parse of root; Tool::State holds both.
void GivenOptions::Define(CLI::App& root) {
  for (const OptionRow& row : GlobalOptionRows()) {
    const std::string names =
        row.shortName.empty() ? "--" + row.name : "-" + row.shortName + ",--" + row.name;
    // Exactly one value per occurrence; a list takes every one, any other option the last.
    CLI::Option* opt = root.add_option_function<std::vector<std::string>>(
        names,
        [this, &row](const std::vector<std::string>& texts) {
          // The config option has no key: it names the file that the keys are read from, so it is
          // kept apart for ConfigFile.
          if (!row.keyed) {
            configFile_ = texts.back();
            return;
          }
          std::vector<Value> list;
          Value value;
          if (row.type == OptionType::TextList) {
            // All texts share one list, so the value left after the last one holds every entry:
            // --hue-restrictions=0 --hue-restrictions=120,240 gives 0, 120 and 240.
            for (const std::string& text : texts) value = valueOf(row, text, list);
          } else {
            value = valueOf(row, texts.back(), list);  // the last one given counts
          }
          given_.emplace_back(row.name, std::move(value));
        },
        row.help);
    // TakeAll lets the callback see every occurrence, where the parser's default policy refuses a
    // repeated single-value option. Without extra arguments the word after a value is left for the
    // command: in --size 64 hello, hello is not a second size.
    opt->expected(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  }
}

// Has to run after the parse, which is what fills given_; when no keyed option was given it
// changes nothing.
void GivenOptions::ApplyTo(ConfigLoader& loader) const {
  for (const auto& [key, value] : given_) loader.SetFlag(key, value);
}

}  // namespace quiltmark::cli
