#include "tool/config/config_formats.hpp"

#include <toml++/toml.h>
#include <yaml-cpp/yaml.h>

#include <cctype>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

namespace quiltmark::cli {
namespace {

Error notATable(std::string_view format) {
  return Error(std::string(format) + ": the top level of the file is not a table");
}

// Thrown by the conversions below when a file goes beyond the bounds; caught where the
// format's parse function turns it into an error.
struct OverLimit {
  std::string what;
};

void checkDepth(int depth) {
  if (depth > kMaxConfigNesting) {
    throw OverLimit{"nesting deeper than " + std::to_string(kMaxConfigNesting) + " levels"};
  }
}

// Counts the values a conversion makes and the depth it has reached.
class Budget {
 public:
  // One more value; a table or list is `depth` levels deep (the top-level table is level 1).
  void Take(bool container, int depth) {
    if (container) checkDepth(depth);
    if (++values_ > kMaxConfigValues) {
      throw OverLimit{"more than " + std::to_string(kMaxConfigValues) + " values"};
    }
  }

 private:
  size_t values_ = 0;
};

Error overLimit(std::string_view format, const OverLimit& e) {
  return Error(std::string(format) + ": " + e.what);
}

// --- YAML: plain scalars are resolved by the core schema (null, bool, int, float, text);
// quoted scalars are always text.

bool isYamlNull(const std::string& s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

std::optional<bool> yamlBool(const std::string& s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  return std::nullopt;
}

std::optional<int64_t> yamlInt(const std::string& s) {
  std::string_view v = s;
  int base = 10;
  bool negative = false;
  if (v.starts_with("0x")) {
    base = 16;
    v.remove_prefix(2);
  } else if (v.starts_with("0o")) {
    base = 8;
    v.remove_prefix(2);
  } else if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  if (v.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), magnitude, base);
  if (ec != std::errc() || ptr != v.data() + v.size()) return std::nullopt;
  if (negative) {
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return static_cast<int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

std::optional<double> yamlFloat(const std::string& s) {
  std::string_view v = s;
  bool negative = false;
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  if (v == ".inf" || v == ".Inf" || v == ".INF") {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  // Digits with an optional point and exponent; at least one digit before the exponent.
  std::size_t i = 0, digits = 0;
  while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i, ++digits;
  if (i < v.size() && v[i] == '.') {
    ++i;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != v.size()) return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (ec != std::errc() && ec != std::errc::result_out_of_range) return std::nullopt;
  (void)ptr;
  return negative ? -value : value;
}

// `depth`: the level the node is at if it is a table or list.
Value fromYaml(const YAML::Node& node, Budget& budget, int depth = 1) {
  budget.Take(node.IsSequence() || node.IsMap(), depth);
  switch (node.Type()) {
    case YAML::NodeType::Scalar: {
      const std::string& s = node.Scalar();
      if (node.Tag() != "?") return Value::String(s);  // quoted, or explicitly tagged
      if (isYamlNull(s)) return Value::Null();
      if (auto b = yamlBool(s)) return Value::Bool(*b);
      if (auto i = yamlInt(s)) return Value::Int(*i);
      if (auto f = yamlFloat(s)) return Value::Float(*f);
      return Value::String(s);
    }
    case YAML::NodeType::Sequence: {
      std::vector<Value> items;
      for (const auto& item : node) items.push_back(fromYaml(item, budget, depth + 1));
      return Value::List(std::move(items));
    }
    case YAML::NodeType::Map: {
      std::vector<std::pair<std::string, Value>> entries;
      for (const auto& kv : node) {
        std::string key = kv.first.IsScalar() ? kv.first.Scalar() : std::string();
        entries.emplace_back(std::move(key), fromYaml(kv.second, budget, depth + 1));
      }
      return Value::Map(std::move(entries));
    }
    default:
      return Value::Null();
  }
}

// --- JSON

Value fromJson(const nlohmann::json& j, Budget& budget, int depth = 1) {
  budget.Take(j.is_structured(), depth);
  switch (j.type()) {
    case nlohmann::json::value_t::boolean:
      return Value::Bool(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return Value::Int(j.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      uint64_t u = j.get<uint64_t>();
      if (u > static_cast<uint64_t>(INT64_MAX)) return Value::Float(static_cast<double>(u));
      return Value::Int(static_cast<int64_t>(u));
    }
    case nlohmann::json::value_t::number_float:
      return Value::Float(j.get<double>());
    case nlohmann::json::value_t::string:
      return Value::String(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      std::vector<Value> items;
      for (const auto& item : j) items.push_back(fromJson(item, budget, depth + 1));
      return Value::List(std::move(items));
    }
    case nlohmann::json::value_t::object: {
      std::vector<std::pair<std::string, Value>> entries;
      for (const auto& [k, v] : j.items()) entries.emplace_back(k, fromJson(v, budget, depth + 1));
      return Value::Map(std::move(entries));
    }
    default:
      return Value::Null();
  }
}

// --- TOML

Value fromToml(const toml::node& node, Budget& budget, int depth = 1) {
  budget.Take(node.is_table() || node.is_array(), depth);
  if (const auto* t = node.as_table()) {
    std::vector<std::pair<std::string, Value>> entries;
    for (const auto& [k, v] : *t) {
      entries.emplace_back(std::string(k.str()), fromToml(v, budget, depth + 1));
    }
    return Value::Map(std::move(entries));
  }
  if (const auto* a = node.as_array()) {
    std::vector<Value> items;
    for (const auto& item : *a) items.push_back(fromToml(item, budget, depth + 1));
    return Value::List(std::move(items));
  }
  if (const auto* s = node.as_string()) return Value::String(s->get());
  if (const auto* i = node.as_integer()) return Value::Int(i->get());
  if (const auto* f = node.as_floating_point()) return Value::Float(f->get());
  if (const auto* b = node.as_boolean()) return Value::Bool(b->get());
  // Dates and times are read as their text.
  std::ostringstream text;
  if (const auto* d = node.as_date())
    text << d->get();
  else if (const auto* tm = node.as_time())
    text << tm->get();
  else if (const auto* dt = node.as_date_time())
    text << dt->get();
  return Value::String(text.str());
}

}  // namespace

Result<Value> ParseYamlConfig(std::string_view text) {
  try {
    YAML::Node root = YAML::Load(std::string(text));
    if (root.IsNull() || !root.IsDefined()) return Value::Map({});
    if (!root.IsMap()) return Fail(notATable("yaml"));
    Budget budget;
    return fromYaml(root, budget);
  } catch (const YAML::Exception& e) {
    return Fail(Error(e.what()));
  } catch (const OverLimit& e) {
    return Fail(overLimit("yaml", e));
  }
}

Result<Value> ParseJsonConfig(std::string_view text) {
  try {
    // Deep nesting is refused while parsing already, before it is built.
    const auto refuseDeep = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
      checkDepth(depth);
      return true;
    };
    nlohmann::json root = nlohmann::json::parse(text, refuseDeep);
    if (!root.is_object()) return Fail(notATable("json"));
    Budget budget;
    return fromJson(root, budget);
  } catch (const nlohmann::json::exception& e) {
    return Fail(Error(e.what()));
  } catch (const OverLimit& e) {
    return Fail(overLimit("json", e));
  }
}

Result<Value> ParseTomlConfig(std::string_view text) {
  try {
    toml::table root = toml::parse(text);
    Budget budget;
    return fromToml(root, budget);
  } catch (const toml::parse_error& e) {
    std::ostringstream msg;
    msg << "toml: " << e.description() << " (line " << e.source().begin.line << ", column "
        << e.source().begin.column << ")";
    return Fail(Error(msg.str()));
  } catch (const OverLimit& e) {
    return Fail(overLimit("toml", e));
  }
}

}  // namespace quiltmark::cli
