#include "quiltmark/version.hpp"

namespace quiltmark {

const char* Version() noexcept {
  return QUILTMARK_VERSION_STRING;
}

}  // namespace quiltmark
