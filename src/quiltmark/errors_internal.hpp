#pragma once
// Shortening of long texts inside error messages.
#include <string>
#include <string_view>

namespace quiltmark {

// Inputs longer than 50 bytes become their first 47 bytes and "...".
std::string displayInput(std::string_view input);
// Hashes longer than 16 bytes become their first 13 bytes and "...".
std::string displayHash(std::string_view hash);

}  // namespace quiltmark
