// The configuration loader on dotenv files, with every look-up the tool makes afterwards.
#include "config_lookups.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return quiltmark::fuzz::FuzzConfigFile("dotenv", quiltmark::cli::ParseDotenvConfig, data, size);
}
