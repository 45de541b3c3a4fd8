#pragma once
// Loading the configuration file, and merging options, environment and file into the output
// format and a library Config with the icon size.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "quiltmark/config.hpp"
#include "quiltmark/errors.hpp"
#include "tool/config/config_loader.hpp"
#include "tool/config/format_flag.hpp"

namespace quiltmark::cli {

// The name searched for in the home directory, with each of SearchExtensions() and alone.
inline constexpr const char* kConfigFileName = ".quiltmark";

// Reads `configFile` into the loader, or else the first `.quiltmark` file of the home
// directory (parsed as YAML). Says on `err` which file was
// read ("Using config file: …") or why none could be ("Error reading config file: …"); the
// run goes on either way. Fails only when there is no home directory to search.
Status LoadConfiguration(ConfigLoader& loader, const std::string& configFile, std::ostream& err);

// The output format merged from --format, the environment and the file's `format` key.
Result<FormatFlag> getFormatFromConfig(const ConfigLoader& loader);

// The lossy WebP quality merged from --webp-quality, the environment and the file, checked to
// be 1 to 100; none when no source sets it (lossless), or the file sets it to the empty text.
// A file's text that reads as no whole number is refused too, rather than read as 0.
Result<std::optional<int>> getWebPQualityFromConfig(const ConfigLoader& loader);

// Both of the above, in that order.
Result<OutputFormat> getOutputFormatFromConfig(const ConfigLoader& loader);

// The library Config and the icon size merged from options, environment and file, checked
// with Config::Validate.
struct ConfigAndSize {
  quiltmark::Config config;
  int64_t size = 0;
};
Result<ConfigAndSize> populateConfigFromFlags(const ConfigLoader& loader);

}  // namespace quiltmark::cli
