#include "quiltmark/version.hpp"

#include "renderer/webp/webp.hpp"

namespace quiltmark {

const char* Version() noexcept {
  return QUILTMARK_VERSION_STRING;
}

const char* WebPEncoderVersion() noexcept {
  return renderer::WebPEncoderVersion();
}

}  // namespace quiltmark
