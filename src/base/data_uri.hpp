#pragma once
// Bytes as a data URI: "data:<media type>;base64,<the bytes in base64>".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quiltmark::util {

std::string DataURI(std::string_view mediaType, const uint8_t* data, std::size_t size);

}  // namespace quiltmark::util
