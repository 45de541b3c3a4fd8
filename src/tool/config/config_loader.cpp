#include "tool/config/config_loader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "base/numbers.hpp"
#include "base/quote.hpp"
#include "base/strfmt.hpp"
#include "quiltmark/errors.hpp"
#include "tool/config/config_formats.hpp"
#include "tool/files/syserr.hpp"
#include "tool/files/unique_fd.hpp"

namespace quiltmark::cli {

// ---- Value

Value::~Value() = default;

Value Value::Bool(bool b) {
  Value v;
  v.kind = Kind::Bool;
  v.boolean = b;
  return v;
}
Value Value::Int(int64_t i) {
  Value v;
  v.kind = Kind::Int;
  v.integer = i;
  return v;
}
Value Value::Float(double f) {
  Value v;
  v.kind = Kind::Float;
  v.number = f;
  return v;
}
Value Value::String(std::string s) {
  Value v;
  v.kind = Kind::String;
  v.text = std::move(s);
  return v;
}
Value Value::List(std::vector<Value> items) {
  Value v;
  v.kind = Kind::List;
  v.items = std::move(items);
  return v;
}
Value Value::Map(std::vector<std::pair<std::string, Value>> entries) {
  Value v;
  v.kind = Kind::Map;
  v.map = std::move(entries);
  return v;
}

namespace {

// A whole number, leniently: one written with a zero fraction ("12.0", "12.") reads as that
// number.
std::optional<int64_t> lenientInt(std::string_view text) {
  if (auto dot = text.find('.'); dot != std::string_view::npos) {
    if (text.substr(dot + 1).find_first_not_of('0') != std::string_view::npos) return std::nullopt;
    text = text.substr(0, dot);
  }
  const auto v = util::ParseInt(text);
  return v ? std::optional<int64_t>(*v) : std::nullopt;
}

}  // namespace

int64_t Value::AsInt() const {
  return ReadInt().value_or(0);
}

double Value::AsFloat() const {
  return ReadFloat().value_or(0);
}

std::optional<int64_t> Value::ReadInt() const {
  switch (kind) {
    case Kind::Bool:
      return boolean ? 1 : 0;
    case Kind::Int:
      return integer;
    case Kind::Float:
      // Truncated toward zero, as a number written into an integer setting reads.
      if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return std::nullopt;
      return static_cast<int64_t>(number);
    case Kind::String:
      return lenientInt(text);
    default:
      return std::nullopt;
  }
}

std::optional<double> Value::ReadFloat() const {
  switch (kind) {
    case Kind::Bool:
      return boolean ? 1 : 0;
    case Kind::Int:
      return static_cast<double>(integer);
    case Kind::Float:
      return number;
    case Kind::String: {
      const auto v = util::ParseFloat(text);
      return v ? std::optional<double>(*v) : std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

std::string Value::AsString() const {
  switch (kind) {
    case Kind::Bool:
      return boolean ? "true" : "false";
    case Kind::Int:
      return std::to_string(integer);
    case Kind::Float:
      return util::FormatShortest(number);
    case Kind::String:
      return text;
    default:
      return {};
  }
}

std::vector<std::string> Value::AsStringList() const {
  std::vector<std::string> out;
  switch (kind) {
    case Kind::Null:
    case Kind::Map:
      return out;
    case Kind::List:
      for (const auto& item : items) out.push_back(item.AsString());
      return out;
    default: {
      // A plain text is a list of its blank-separated words.
      std::string s = AsString();
      std::size_t i = 0;
      while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        std::size_t start = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
      }
      return out;
    }
  }
}

// ---- ConfigLoader

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Exists and is not a directory.
bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A configuration file is a regular file of at most kMaxConfigFileBytes: a device, a pipe or
// a huge file is refused before it is read whole, and before it is even opened. An O_PATH
// descriptor finds the file (through links, as the path leads) without opening it, so no
// pipe waits for a writer and no device's driver is asked to open; only a regular file is
// then opened for reading, through that descriptor.
Result<std::string> readFile(const std::string& path) {
  const UniqueFd found(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!found) return Fail(SystemError("open " + path, errno));
  struct stat st {};
  if (::fstat(found.get(), &st) != 0) return Fail(SystemError("read " + path, errno));
  if (S_ISDIR(st.st_mode)) return Fail(SystemError("read " + path, EISDIR));
  if (!S_ISREG(st.st_mode)) return Fail(Error("read " + path + ": not a regular file"));
  constexpr int kRead = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  UniqueFd fd(::open(("/proc/self/fd/" + std::to_string(found.get())).c_str(), kRead));
  // Without /proc, by its path again; never waiting, should it lead elsewhere by now.
  if (!fd && errno == ENOENT) fd = UniqueFd(::open(path.c_str(), kRead));
  if (!fd) return Fail(SystemError("open " + path, errno));
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return Fail(SystemError("read " + path, errno));
  if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
    return Fail(Error("read " + path + ": not a regular file"));
  }
  const Error tooLarge("read " + path + ": larger than " + std::to_string(kMaxConfigFileBytes) +
                       " bytes");
  if (st.st_size > static_cast<off_t>(kMaxConfigFileBytes)) return Fail(tooLarge);
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SystemError("read " + path, errno));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > kMaxConfigFileBytes) return Fail(tooLarge);  // it grew meanwhile
  }
  return data;
}

// The extension of the last path element, without its dot.
std::string extensionOf(const std::string& path) {
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                     : std::string_view(path).substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(name.substr(dot + 1));
}

}  // namespace

const std::vector<std::string>& SearchExtensions() {
  static const std::vector<std::string> exts = {"json",       "toml",   "yaml", "yml",
                                                "properties", "props",  "prop", "hcl",
                                                "tfvars",     "dotenv", "env",  "ini"};
  return exts;
}

const std::vector<std::string>& NamedFileExtensions() {
  static const std::vector<std::string> exts = {"yaml", "yml", "json", "toml", "env", "dotenv"};
  return exts;
}

namespace {

void setIn(std::vector<std::pair<std::string, Value>>& entries, std::string key, Value value) {
  for (auto& [name, v] : entries) {
    if (name == key) {
      v = std::move(value);
      return;
    }
  }
  entries.emplace_back(std::move(key), std::move(value));
}

}  // namespace

void ConfigLoader::SetDefault(std::string_view key, Value value) {
  setIn(defaults_, lower(key), std::move(value));
}

void ConfigLoader::SetFlag(std::string_view key, Value value) {
  setIn(flags_, lower(key), std::move(value));
}

bool ConfigLoader::HasFlag(std::string_view key) const {
  return lookupIn(flags_, lower(key)) != nullptr;
}

void ConfigLoader::SetEnv(std::string_view key, Value value) {
  setIn(env_, lower(key), std::move(value));
}

const Value* ConfigLoader::lookupIn(const std::vector<std::pair<std::string, Value>>& entries,
                                    const std::string& key) const {
  // The last of several spellings of one key wins, as it would in a map.
  const Value* found = nullptr;
  for (const auto& [name, v] : entries) {
    if (name == key) found = &v;
  }
  return found;
}

Status ConfigLoader::ReadConfig(std::string_view text, std::string_view type) {
  Result<Value> parsed = Fail(Error("unsupported config type " + util::Quote(type)));
  if (type == "yaml" || type == "yml") {
    parsed = ParseYamlConfig(text);
  } else if (type == "json") {
    parsed = ParseJsonConfig(text);
  } else if (type == "toml") {
    parsed = ParseTomlConfig(text);
  } else if (type == "env" || type == "dotenv") {
    parsed = ParseDotenvConfig(text);
  }
  if (!parsed) return Fail(parsed.error());
  file_.clear();
  for (auto& [name, v] : parsed->map) file_.emplace_back(lower(name), std::move(v));
  return {};
}

Result<ReadResult> ConfigLoader::ReadInConfig() {
  std::string path;
  std::string type;
  if (!configFile_.empty()) {
    path = configFile_;
    type = extensionOf(path);
    const auto& known = NamedFileExtensions();
    if (std::find(known.begin(), known.end(), type) == known.end()) {
      return Fail(Error("unsupported config type " + util::Quote(type)));
    }
  } else {
    for (const auto& dir : searchDirs_) {
      std::string stem = dir;
      if (stem.empty() || stem.back() != '/') stem.push_back('/');
      stem += configName_;
      for (const auto& ext : SearchExtensions()) {
        if (isFile(stem + "." + ext)) {
          path = stem + "." + ext;
          break;
        }
      }
      if (path.empty() && isFile(stem)) path = stem;
      if (!path.empty()) break;
    }
    if (path.empty()) return ReadResult::NotFound;
    type = configType_;  // whatever the extension of the file found
  }
  auto data = readFile(path);
  if (!data) return Fail(data.error());
  if (auto st = ReadConfig(*data, type); !st) return Fail(st.error());
  used_ = path;
  return ReadResult::Read;
}

std::optional<Value> ConfigLoader::Find(std::string_view key) const {
  const std::string k = lower(key);
  if (const Value* v = lookupIn(flags_, k); v != nullptr) return *v;
  if (const Value* v = lookupIn(env_, k); v != nullptr) return *v;
  if (const Value* v = lookupIn(file_, k); v != nullptr && v->kind != Value::Kind::Null) return *v;
  if (const Value* v = lookupIn(defaults_, k); v != nullptr) return *v;
  return std::nullopt;
}

int64_t ConfigLoader::GetInt(std::string_view key) const {
  auto v = Find(key);
  return v ? v->AsInt() : 0;
}

double ConfigLoader::GetFloat(std::string_view key) const {
  auto v = Find(key);
  return v ? v->AsFloat() : 0;
}

std::string ConfigLoader::GetString(std::string_view key) const {
  auto v = Find(key);
  return v ? v->AsString() : std::string();
}

std::vector<std::string> ConfigLoader::GetStringList(std::string_view key) const {
  auto v = Find(key);
  return v ? v->AsStringList() : std::vector<std::string>();
}

}  // namespace quiltmark::cli
