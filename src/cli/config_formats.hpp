#pragma once
// Readers of the configuration file formats, each giving the file's top-level table.
#include <string_view>

#include "cli/config_loader.hpp"
#include "quiltmark/errors.hpp"

namespace quiltmark::cli {

// Each gives a Value of Kind::Map (an empty document gives an empty map), or the parser's
// error; a document whose top level is not a table is an error.
Result<Value> ParseYamlConfig(std::string_view text);
Result<Value> ParseJsonConfig(std::string_view text);
Result<Value> ParseTomlConfig(std::string_view text);
Result<Value> ParseDotenvConfig(std::string_view text);

}  // namespace quiltmark::cli
