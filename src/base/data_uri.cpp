// Base64 through OpenSSL.
#include "base/data_uri.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace quiltmark::util {

std::string DataURI(std::string_view mediaType, const uint8_t* data, std::size_t size) {
  std::string out = "data:";
  out.append(mediaType).append(";base64,");
  const std::size_t prefix = out.size();
  out.resize(prefix + 4 * ((size + 2) / 3) + 1);  // EVP_EncodeBlock adds a NUL
  // EVP_EncodeBlock takes an int length: encode in pieces a multiple of three bytes long.
  constexpr std::size_t kPiece = std::size_t{3} << 20;
  std::size_t written = prefix;
  for (std::size_t at = 0; at < size; at += kPiece) {
    const std::size_t n = std::min(kPiece, size - at);
    written += static_cast<std::size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(&out[written]), data + at, static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

}  // namespace quiltmark::util
