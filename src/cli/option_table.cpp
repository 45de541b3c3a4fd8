/*
 * Keeps the global options as one table of rows and derives the rest from it: help entries, loader
 * defaults and the parser options themselves. Define registers one callback per row; during
 * parsing it turns the option's texts into a typed value and stores it in the GivenOptions object.
 * ApplyTo then passes the stored pairs to a loader, so it has something to pass only after
 * parsing. The callbacks hold a pointer to that object, which must stay at its address until
 * parsing is over.
 */
#include "cli/option_table.hpp"

#include <CLI/CLI.hpp>

#include "cli/format_flag.hpp"
#include "quiltmark/config.hpp"
#include "util/numbers.hpp"
#include "util/quote.hpp"
#include "util/strfmt.hpp"

namespace quiltmark::cli {
namespace {

// The tool's own default size; the appearance defaults are the library's.
constexpr int64_t kDefaultSize = 200;

// Gives the same min,max form a user types, without a space, so a range of 0.4 to 0.8 becomes
// "0.4,0.8".
std::string rangeText(const LightnessRange& r) {
  return util::FormatShortest(r.Min) + "," + util::FormatShortest(r.Max);
}

// The sixth field, keyed, is false for "config" alone: that row has no loader key, hence no
// default and no flag value there.
std::vector<OptionRow> makeRows() {
  const Config library = DefaultConfig();
  return {
      {"config",
       "",
       OptionType::Text,
       Value::Null(),
       "config file (default is $HOME/.quiltmark.yaml)",
       false,
       {}},
      {"size",
       "s",
       OptionType::Int,
       Value::Int(kDefaultSize),
       "Size of the identicon in pixels",
       true,
       {}},
      {"format",
       "f",
       OptionType::Format,
       Value::String(FormatFlag().String()),
       "Output format (\"png\" or \"svg\")",
       true,
       {"png", "svg"}},
      {"padding",
       "p",
       OptionType::Float,
       Value::Float(library.Padding),
       "Padding as percentage of icon size (0.0-0.5)",
       true,
       {}},
      {"color-saturation",
       "",
       OptionType::Float,
       Value::Float(library.ColorSaturation),
       "Saturation for colored shapes (0.0-1.0)",
       true,
       {}},
      {"grayscale-saturation",
       "",
       OptionType::Float,
       Value::Float(library.GrayscaleSaturation),
       "Saturation for grayscale shapes (0.0-1.0)",
       true,
       {}},
      {"bg-color",
       "",
       OptionType::Text,
       Value::String(library.BackgroundColor),
       "Background color (hex format, e.g., #ffffff)",
       true,
       {}},
      {"hue-restrictions",
       "",
       OptionType::TextList,
       Value::List({}),
       "Restrict hues to specific degrees (0-360), e.g., --hue-restrictions=0,120,240",
       true,
       {}},
      {"color-lightness",
       "",
       OptionType::Text,
       Value::String(rangeText(library.ColorLightnessRange)),
       "Color lightness range as min,max (0.0-1.0)",
       true,
       {}},
      {"grayscale-lightness",
       "",
       OptionType::Text,
       Value::String(rangeText(library.GrayscaleLightnessRange)),
       "Grayscale lightness range as min,max (0.0-1.0)",
       true,
       {}},
      {"png-supersampling",
       "",
       OptionType::Int,
       Value::Int(library.PNGSupersampling),
       "PNG supersampling factor (1-16)",
       true,
       {}},
  };
}

// Without a default case a compiler can warn when a new type is not handled; Text leaves the
// switch for the final return.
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
    // Null (the config row) and lists end here and show no default.
    default:
      return "";
  }
}

std::string displayName(const OptionRow& row) {
  return row.shortName.empty() ? "--" + row.name : "-" + row.shortName + ", --" + row.name;
}

// The exception leaves the parser's callback as a CLI::ParseError, so whoever runs the parse can
// catch it with the other parse errors.
[[noreturn]] void badValue(const OptionRow& row, const std::string& text, std::string_view why) {
  throw CLI::ValidationError("invalid argument " + util::Quote(text) + " for " +
                             util::Quote(displayName(row)) + " flag: " + std::string(why));
}

int64_t parseInt(const OptionRow& row, const std::string& text) {
  const auto v = util::ParseInt(text);
  // Range errors are picked out first because the general check below would also match them.
  // badValue does not return, so v holds a number at the end.
  if (!v && v.error() == util::NumberError::OutOfRange) badValue(row, text, "value out of range");
  if (!v) badValue(row, text, "not an integer");
  return *v;
}

// The row's value for one occurrence of the option; a list's entries are added to `list`.
Value valueOf(const OptionRow& row, const std::string& text, std::vector<Value>& list) {
  switch (row.type) {
    case OptionType::Int:
      return Value::Int(parseInt(row, text));
    case OptionType::Float: {
      auto v = util::ParseFloat(text);
      if (!v) badValue(row, text, "not a number");
      return Value::Float(*v);
    }
    case OptionType::Format: {
      // The flag object only checks the text; the value stored is the text as given.
      FormatFlag format;
      if (auto st = format.Set(text); !st) badValue(row, text, st.error().Message());
      return Value::String(text);
    }
    case OptionType::TextList:
      // An empty value ("--hue-restrictions=") adds nothing; an empty entry is kept, to be
      // refused like any entry that is not a number.
      if (!text.empty()) {
        // For "0,120" the first comma is at 1, giving "0"; start becomes 2, no comma follows, and
        // substr cuts the oversized length down to the rest, "120". A trailing comma yields a last
        // empty entry.
        for (std::size_t start = 0;;) {
          const std::size_t comma = text.find(',', start);
          list.push_back(Value::String(text.substr(start, comma - start)));
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
      }
      return Value::List(list);
    case OptionType::Text:
      break;
  }
  return Value::String(text);
}

}  // namespace

// Built on the first call and kept until the program ends, so references to rows stay valid; the
// callbacks set up in Define rely on this.
const std::vector<OptionRow>& GlobalOptionRows() {
  static const std::vector<OptionRow> rows = makeRows();
  return rows;
}

FlagInfo FlagInfoOf(const OptionRow& row) {
  return FlagInfo{row.shortName,      row.name, valueTypeOf(row.type),
                  defaultTextOf(row), row.help, row.choices};
}

ConfigLoader LoaderWithDefaults() {
  ConfigLoader loader;
  for (const OptionRow& row : GlobalOptionRows()) {
    if (row.keyed) loader.SetDefault(row.name, row.defaultValue);
  }
  return loader;
}

void GivenOptions::Define(CLI::App& root) {
  for (const OptionRow& row : GlobalOptionRows()) {
    const std::string names =
        row.shortName.empty() ? "--" + row.name : "-" + row.shortName + ",--" + row.name;
    // Exactly one value per occurrence; a list takes every one, any other option the last.
    CLI::Option* opt = root.add_option_function<std::vector<std::string>>(
        names,
        [this, &row](const std::vector<std::string>& texts) {
          // The config path is kept apart from the keyed values, and the last one given wins.
          if (!row.keyed) {
            configFile_ = texts.back();
            return;
          }
          std::vector<Value> list;
          Value value;
          if (row.type == OptionType::TextList) {
            // Each call returns the list gathered so far, so the last value holds all entries:
            // "--hue-restrictions=0,120 --hue-restrictions=240" gives 0, 120 and 240.
            for (const std::string& text : texts) value = valueOf(row, text, list);
          } else {
            // Earlier texts are not parsed at all.
            value = valueOf(row, texts.back(), list);  // the last one given counts
          }
          // An option that was not given adds no pair, so ApplyTo sets nothing for it.
          given_.emplace_back(row.name, std::move(value));
        },
        row.help);
    // A vector option would otherwise also take the words that follow its value. TakeAll applies
    // to single-valued options too, because the callback does the choosing.
    opt->expected(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  }
}

void GivenOptions::ApplyTo(ConfigLoader& loader) const {
  // The stored pairs are left as they are, so they can be applied to more than one loader.
  for (const auto& [key, value] : given_) loader.SetFlag(key, value);
}

}  // namespace quiltmark::cli
