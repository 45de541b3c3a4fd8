#pragma once
// The library's error messages: their prefix, and the shortening of long texts inside them.
#include <string>
#include <string_view>

namespace quiltmark {

// "quiltmark: " and the text: how every message of the library's own begins.
std::string libraryMessage(std::string_view text);

// Inputs longer than 50 bytes become their first 47 bytes and "...".
std::string displayInput(std::string_view input);
// Hashes longer than 16 bytes become their first 13 bytes and "...".
std::string displayHash(std::string_view hash);

}  // namespace quiltmark
