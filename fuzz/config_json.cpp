// The configuration loader on json files, with every look-up the tool makes afterwards.
#include "config_lookups.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return quiltmark::fuzz::FuzzConfigFile("json", quiltmark::cli::ParseJsonConfig, data, size);
}
