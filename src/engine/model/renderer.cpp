#include "engine/model/renderer.hpp"

namespace quiltmark::engine {

// Out of line so that the contract's vtable lives in one object file.
Renderer::~Renderer() = default;

}  // namespace quiltmark::engine
