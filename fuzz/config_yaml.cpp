// The configuration loader on yaml files, with every look-up the tool makes afterwards.
#include "config_lookups.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return quiltmark::fuzz::FuzzConfigFile("yaml", quiltmark::cli::ParseYamlConfig, data, size);
}
