// An icon's output as a data URI, base64 through OpenSSL.
#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "quiltmark/icon.hpp"

namespace quiltmark {
namespace {

std::string dataURI(std::string_view mediaType, const uint8_t* data, size_t size) {
  std::string out = "data:";
  out.append(mediaType).append(";base64,");
  const size_t prefix = out.size();
  out.resize(prefix + 4 * ((size + 2) / 3) + 1);  // EVP_EncodeBlock adds a NUL
  // EVP_EncodeBlock takes an int length: encode in pieces a multiple of three bytes long.
  constexpr size_t kPiece = size_t{3} << 20;
  size_t written = prefix;
  for (size_t at = 0; at < size; at += kPiece) {
    const size_t n = std::min(kPiece, size - at);
    written += static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[written]),
                                                   data + at, static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

}  // namespace

Result<std::string> Icon::ToDataURI(std::string_view format) const {
  if (format == "svg") {
    auto svg = ToSVG();
    if (!svg) return Fail(svg.error());
    return dataURI("image/svg+xml", reinterpret_cast<const uint8_t*>(svg->data()), svg->size());
  }
  if (format == "png") {
    auto png = ToPNG();
    if (!png) return Fail(png.error());
    return dataURI("image/png", png->data(), png->size());
  }
  if (format == "webp") {
    auto webp = ToWebP();
    if (!webp) return Fail(webp.error());
    return dataURI("image/webp", webp->data(), webp->size());
  }
  return Fail(
      NewErrInvalidInput("format", std::string(format), "must be \"svg\", \"png\" or \"webp\""));
}

}  // namespace quiltmark
