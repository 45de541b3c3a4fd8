// Cost of writing real 200 px icons as SVG: the engine builds a fixed set of varied models once,
// and every iteration replays one of them into a fresh renderer, as the library does, and
// writes the document. Cycling through many icons keeps the branch predictor from learning
// one icon's numbers by heart. Square icons (radius_pct 0) against circles (50, the largest
// clip), each with and without a background.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/hash.hpp"
#include "engine/cache/generator.hpp"
#include "engine/model/colorutils.hpp"
#include "library/icon_internal.hpp"
#include "renderer/svg/svg.hpp"

namespace {

using quiltmark::Context;
using quiltmark::engine::IconPtr;
using quiltmark::renderer::SVGRenderer;

constexpr int64_t kSize = 200;
constexpr int kModels = 64;

std::vector<IconPtr> buildModels(bool background, double radius) {
  auto config = quiltmark::engine::DefaultGeneratorConfig();
  config.ColorConfig.CornerRadius = radius;
  if (background) {
    auto white = quiltmark::engine::ParseHexColorToEngine("#ffffff");
    if (!white) throw std::runtime_error(white.error().Message());
    config.ColorConfig.BackColor = *white;
  }
  auto gen = quiltmark::engine::NewGeneratorWithConfig(config);
  if (!gen) throw std::runtime_error(gen.error().Message());
  std::vector<IconPtr> out;
  for (int i = 0; i < kModels; ++i) {
    const std::string input = "bench-user-" + std::to_string(i);
    auto model = (*gen)->Generate(Context::Background(), quiltmark::util::ComputeHash(input),
                                  static_cast<double>(kSize));
    if (!model) throw std::runtime_error(model.error().Message());
    out.push_back(*model);
  }
  return out;
}

void BM_SVGTypicalIcon(benchmark::State& state) {
  const std::vector<IconPtr> models =
      buildModels(state.range(0) != 0, static_cast<double>(state.range(1)) / 100);
  size_t i = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    SVGRenderer r(kSize);
    if (!quiltmark::renderToRenderer(r, *models[i++ % models.size()])) {
      state.SkipWithError("replay failed");
      break;
    }
    std::string doc = r.ToSVG();
    bytes += doc.size();
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SVGTypicalIcon)
    ->ArgNames({"background", "radius_pct"})
    ->ArgsProduct({{0, 1}, {0, 50}});

void BM_SVGAppendValue(benchmark::State& state) {
  const double values[] = {16, 58.5, 123.25, 7.04, 199.95, 0.5, 42, 86.36};
  std::string out;
  out.reserve(64);
  for (auto _ : state) {
    out.clear();
    for (double v : values) quiltmark::renderer::svgAppendValue(out, v);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_SVGAppendValue);

}  // namespace

BENCHMARK_MAIN();
