/*
 * Reports the library's version string and, for the exact lower-case names svg, png and webp, that
 * encoder's own; other names give an empty view.
 */
#include "quiltmark/version.hpp"

#include "renderer/png/encode/png_encode.hpp"
#include "renderer/svg/svg.hpp"
#include "renderer/webp/webp.hpp"

namespace quiltmark {

const char* Version() noexcept {
  return QUILTMARK_VERSION_STRING;
}

std::string_view EncoderVersion(std::string_view format) noexcept {
  if (format == "svg") return renderer::kSVGWriterVersion;
  if (format == "png") return renderer::PNGEncoderIdentity();
  if (format == "webp") return renderer::WebPEncoderIdentity();
  return {};
}

}  // namespace quiltmark
