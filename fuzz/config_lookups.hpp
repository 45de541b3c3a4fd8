#pragma once
// The body of the configuration targets, one per file format: the fuzzer's bytes are read as
// a configuration file, and every look-up the tool makes afterwards is made on what was read.
// The same texts are then given again as environment variables and as command-line options,
// the other two ways hostile text reaches the same look-ups.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "tool/app/option_table.hpp"
#include "tool/config/config_formats.hpp"
#include "tool/config/config_loader.hpp"
#include "tool/config/config_merge.hpp"

namespace quiltmark::fuzz {

using cli::Value;

inline std::string lowerText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

inline std::string upperText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Checks the bounds every format promises and converts every value every way, as a look-up
// of any key could. Gives the number of values.
inline size_t walkValue(const Value& v, int depth) {
  const bool container = v.kind == Value::Kind::List || v.kind == Value::Kind::Map;
  if (container) Check(depth <= cli::kMaxConfigNesting, "a table or list nests too deep");
  (void)v.AsInt();
  (void)v.AsFloat();
  (void)v.AsString();
  (void)v.AsStringList();
  size_t count = 1;
  for (const Value& item : v.items) count += walkValue(item, depth + 1);
  for (const auto& [key, item] : v.map) count += walkValue(item, depth + 1);
  return count;
}

// Every look-up the tool makes of its keys, and what their results promise.
inline void lookUpEverything(const cli::ConfigLoader& loader) {
  for (const cli::OptionRow& row : cli::GlobalOptionRows()) {
    if (!row.keyed) continue;
    (void)loader.Find(row.name);
    (void)loader.GetInt(row.name);
    (void)loader.GetFloat(row.name);
    (void)loader.GetString(row.name);
    (void)loader.GetStringList(row.name);
  }
  if (auto format = cli::getFormatFromConfig(loader)) {
    Check(format->String() == "png" || format->String() == "svg" || format->String() == "webp",
          "an unknown format passed");
  }
  if (auto quality = cli::getWebPQualityFromConfig(loader); quality && *quality) {
    Check(**quality >= 1 && **quality <= 100, "a WebP quality out of range passed");
  }
  if (auto merged = cli::populateConfigFromFlags(loader)) {
    Check(merged->size > 0, "a size that is not positive passed");
    Check(merged->config.Validate().has_value(), "a configuration that breaks a rule passed");
  }
}

// The top-level texts of a file whose keys are the tool's keys, by key.
inline std::map<std::string, std::string> toolKeyTexts(const Value& file) {
  std::map<std::string, std::string> out;
  for (const auto& [name, v] : file.map) {
    const std::string key = lowerText(name);
    const auto& rows = cli::GlobalOptionRows();
    const bool known = std::any_of(rows.begin(), rows.end(), [&](const cli::OptionRow& r) {
      return r.keyed && r.name == key;
    });
    if (known) out[key] = v.AsString();
  }
  return out;
}

// The texts as the environment gives them: under each key's prefixed name, checked, then
// under its older bare name, where it has one, read leniently.
inline void fromEnvironment(const std::map<std::string, std::string>& texts) {
  for (const bool bare : {false, true}) {
    auto env = [&](const std::string& name) -> std::optional<std::string> {
      for (const auto& [key, text] : texts) {
        const cli::OptionRow* row = cli::FindKeyedOption(key);
        if (row != nullptr && name == (bare ? cli::BareEnvName(*row) : cli::EnvName(*row))) {
          return text;
        }
      }
      return std::nullopt;
    };
    cli::ConfigLoader loader = cli::LoaderWithDefaults();
    std::ostringstream warnings;
    if (auto st = cli::ApplyEnvironment(loader, env, warnings); !st) {
      Check(st.error().Message().find(" for QUILTMARK_") != std::string::npos,
            "a refused variable is not named");
      continue;
    }
    lookUpEverything(loader);
  }
}

inline void fromOptions(const std::map<std::string, std::string>& texts) {
  std::vector<std::string> words = {"quiltmark"};
  for (const auto& [key, text] : texts) words.push_back("--" + key + "=" + text);
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());

  CLI::App app;
  cli::GivenOptions given;
  given.Define(app);
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::Error&) {
    return;  // refused as the tool refuses it: with the parser's message
  }
  cli::ConfigLoader loader = cli::LoaderWithDefaults();
  given.ApplyTo(loader);
  lookUpEverything(loader);
}

inline int FuzzConfigFile(std::string_view type, Result<Value> (*parse)(std::string_view),
                          const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const Result<Value> parsed = parse(text);
  cli::ConfigLoader loader = cli::LoaderWithDefaults();
  const Status read = loader.ReadConfig(text, type);
  Check(read.has_value() == parsed.has_value(), "the loader and the format's reader disagree");
  if (!parsed) {
    Check(!parsed.error().Message().empty(), "a refused file without a message");
    return 0;
  }
  Check(parsed->kind == Value::Kind::Map, "the top level is not a table");
  Check(walkValue(*parsed, 1) <= cli::kMaxConfigValues, "more values than the bound");

  // A key of the file is found in any case, with the last of its spellings winning; the
  // defaults give way to any value that is not null.
  const size_t checked = std::min<size_t>(parsed->map.size(), 64);
  for (size_t i = 0; i < checked; ++i) {
    const std::string key = lowerText(parsed->map[i].first);
    const Value* last = nullptr;
    for (const auto& [name, v] : parsed->map) {
      if (lowerText(name) == key) last = &v;
    }
    const auto found = loader.Find(upperText(key));
    if (last->kind != Value::Kind::Null) {
      Check(found.has_value() && found->kind == last->kind && found->AsString() == last->AsString(),
            "a key of the file is not found as written");
    }
  }
  lookUpEverything(loader);

  const auto texts = toolKeyTexts(*parsed);
  if (!texts.empty()) {
    fromEnvironment(texts);
    fromOptions(texts);
  }
  return 0;
}

}  // namespace quiltmark::fuzz
