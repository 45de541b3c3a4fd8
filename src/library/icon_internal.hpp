#pragma once
// Wrapping an engine model into a public Icon, and replaying a model into a renderer.
#include <memory>

#include "engine/model/icon.hpp"
#include "quiltmark/errors.hpp"
#include "quiltmark/icon.hpp"
#include "renderer/renderer.hpp"

namespace quiltmark {

Icon newIcon(std::shared_ptr<const engine::Icon> model);

// The clip (if the corners are rounded), the background (if the model has one), then every
// group: BeginShape, its shapes, EndShape.
// Stops at the first shape that cannot be drawn.
Status renderToRenderer(renderer::Renderer& r, const engine::Icon& model);

}  // namespace quiltmark
