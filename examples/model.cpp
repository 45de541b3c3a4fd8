// Prints the icon model of a few fixed inputs: what the engine decides before any rendering.
#include <cstdio>
#include <memory>
#include <string>

#include "engine/config.hpp"
#include "engine/pipeline.hpp"
#include "quiltmark/context.hpp"
#include "util/hash.hpp"

namespace {

using quiltmark::engine::Icon;

void printIcon(const std::string& input, const Icon& icon, double hue) {
  std::printf("input %s\n  hash %s\n  size %g, hue %.6f\n", input.c_str(), icon.Hash.c_str(),
              icon.Size, hue);
  for (const auto& group : icon.Shapes) {
    std::printf("  %s %s (%zu shapes)\n", group.ShapeType.c_str(), group.Color.String().c_str(),
                group.Shapes.size());
    for (const auto& shape : group.Shapes) {
      if (shape.Type == "circle") {
        std::printf("    circle at (%g, %g) diameter %g%s\n", shape.CircleX, shape.CircleY,
                    shape.CircleSize, shape.Invert ? " inverted" : "");
        continue;
      }
      std::printf("    polygon");
      for (const auto& p : shape.Points) std::printf(" (%g, %g)", p.X, p.Y);
      std::printf("\n");
    }
  }
}

}  // namespace

int main() {
  const auto config = std::make_shared<const quiltmark::engine::ColorConfig>(
      quiltmark::engine::DefaultColorConfig());
  const auto ctx = quiltmark::Context::Background();
  for (const std::string input : {"alice", "bob@example.com", "quiltmark"}) {
    const std::string hash = quiltmark::util::ComputeHash(input);
    auto icon = quiltmark::engine::generateIcon(ctx, config, hash, 64);
    if (!icon) {
      std::fprintf(stderr, "%s: %s\n", input.c_str(), icon.error().Message().c_str());
      return 1;
    }
    const double hue = config->RestrictHue(*quiltmark::engine::extractHue(hash));
    printIcon(input, **icon, hue);
  }
  return 0;
}
