#pragma once
// Readers of the configuration file formats, each giving the file's top-level table.
#include <string_view>

#include "quiltmark/errors.hpp"
#include "tool/config/config_loader.hpp"

namespace quiltmark::cli {

// Bounds on what one configuration file may hold, whatever its format: tables and lists nest
// at most this deep (the top-level table is the first level), and the file gives at most this
// many values in all (after YAML's aliases are expanded, so that a small file cannot grow
// into a huge one).
inline constexpr int kMaxConfigNesting = 64;
inline constexpr size_t kMaxConfigValues = 100000;

// Each gives a Value of Kind::Map (an empty document gives an empty map), or the parser's
// error; a document whose top level is not a table, or that goes beyond the bounds above, is
// an error.
Result<Value> ParseYamlConfig(std::string_view text);
Result<Value> ParseJsonConfig(std::string_view text);
Result<Value> ParseTomlConfig(std::string_view text);
Result<Value> ParseDotenvConfig(std::string_view text);

}  // namespace quiltmark::cli
