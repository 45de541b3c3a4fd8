#pragma once
// The tool's configuration loader: one set of keys, each answered from (in this order) the
// command-line option of the key when that was given, the environment's value for the key
// when it gave one (which variables those are is the option table's business), the
// configuration file, and the key's default. Keys are matched without regard to case.
// Look-ups convert leniently: a text that is not a number reads as 0, a list or table read as
// text is empty.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quiltmark/errors.hpp"

namespace quiltmark::cli {

// One configuration value, as a file, the environment or an option gives it.
struct Value {
  enum class Kind { Null, Bool, Int, Float, String, List, Map };

  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t integer = 0;
  double number = 0;
  std::string text;
  std::vector<Value> items;                        // Kind::List
  std::vector<std::pair<std::string, Value>> map;  // Kind::Map, keys in file order

  // The destructor is defined out of line: clang (with libstdc++) cannot otherwise destroy
  // the table of pairs that holds Value inside Value's own definition.
  Value() = default;
  Value(const Value&) = default;
  Value(Value&&) noexcept = default;
  Value& operator=(const Value&) = default;
  Value& operator=(Value&&) noexcept = default;
  ~Value();

  static Value Null() { return {}; }
  static Value Bool(bool b);
  static Value Int(int64_t i);
  static Value Float(double f);
  static Value String(std::string s);
  static Value List(std::vector<Value> items);
  static Value Map(std::vector<std::pair<std::string, Value>> entries);

  int64_t AsInt() const;
  double AsFloat() const;
  // The number that AsInt (AsFloat) reads, or none where it reads 0 for want of one.
  std::optional<int64_t> ReadInt() const;
  std::optional<double> ReadFloat() const;
  std::string AsString() const;
  std::vector<std::string> AsStringList() const;
};

// The largest configuration file read; a larger one is an error.
inline constexpr std::size_t kMaxConfigFileBytes = 1 << 20;

// The outcome of reading the configuration file when no error occurred.
enum class ReadResult { Read, NotFound };

class ConfigLoader {
 public:
  void SetDefault(std::string_view key, Value value);
  // The value of the key's option as given on the command line.
  void SetFlag(std::string_view key, Value value);
  bool HasFlag(std::string_view key) const;
  // The value of the key as the environment gave it.
  void SetEnv(std::string_view key, Value value);

  // Read exactly this file; its type follows its extension (yaml, yml, json, toml, env, dotenv).
  void SetConfigFile(std::string path) { configFile_ = std::move(path); }
  // Otherwise search these directories for `name` with each known extension, then alone,
  // parsing what is found as `type`.
  void AddConfigPath(std::string dir) { searchDirs_.push_back(std::move(dir)); }
  void SetConfigName(std::string name) { configName_ = std::move(name); }
  void SetConfigType(std::string type) { configType_ = std::move(type); }

  // Reads the configuration file. A search that finds nothing is not an error (NotFound); a
  // named file that is missing or unreadable, an unknown type and a parse error are.
  Result<ReadResult> ReadInConfig();
  // Parses `text` as `type` ("yaml", "json", "toml" or "dotenv") into the file values.
  Status ReadConfig(std::string_view text, std::string_view type);
  // The path read by the last successful ReadInConfig.
  const std::string& ConfigFileUsed() const noexcept { return used_; }

  // The winning value of a key, or no value when none of the four sources has it.
  std::optional<Value> Find(std::string_view key) const;

  int64_t GetInt(std::string_view key) const;
  double GetFloat(std::string_view key) const;
  std::string GetString(std::string_view key) const;
  std::vector<std::string> GetStringList(std::string_view key) const;

 private:
  const Value* lookupIn(const std::vector<std::pair<std::string, Value>>& entries,
                        const std::string& key) const;

  std::vector<std::pair<std::string, Value>> defaults_;
  std::vector<std::pair<std::string, Value>> flags_;
  std::vector<std::pair<std::string, Value>> env_;
  std::vector<std::pair<std::string, Value>> file_;  // keys in lower case
  std::string configFile_;
  std::vector<std::string> searchDirs_;
  std::string configName_;
  std::string configType_;
  std::string used_;
};

// The extensions tried, in order, when searching a directory for the configuration file.
const std::vector<std::string>& SearchExtensions();
// The extensions a named configuration file may have (SetConfigFile), its type following it.
const std::vector<std::string>& NamedFileExtensions();

}  // namespace quiltmark::cli
