// PNG renderer: rasterisation alone, and encoding strategies (bytes and time).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "png_icon_fixture.hpp"
#include "renderer/png.hpp"
#include "renderer/png_encode.hpp"
#include "renderer/png_raster.hpp"

namespace {

using namespace quiltmark;
using renderer::EncodeOptions;
using renderer::PNGFilter;

void BM_Rasterize(benchmark::State& state) {
  const int64_t size = state.range(0);
  renderer::PNGRenderer r(size);
  bench::DrawIconLike(r, size);
  std::vector<uint8_t> image(size_t(size) * size_t(size) * 4);
  for (auto _ : state) {
    renderer::renderWithStreaming(r.Shapes(), r.BackgroundColor(), size, image.data());
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  state.counters["shapes"] = double(r.Shapes().size());
}
BENCHMARK(BM_Rasterize)->Arg(64)->Arg(200)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_ToPNG(benchmark::State& state) {
  const int64_t size = state.range(0);
  renderer::PNGRenderer r(size);
  bench::DrawIconLike(r, size);
  size_t bytes = 0;
  for (auto _ : state) {
    auto png = r.ToPNG();
    if (!png) {
      state.SkipWithError(png.error().Message().c_str());
      return;
    }
    bytes = png->size();
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_ToPNG)->Arg(64)->Arg(200)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

struct Strategy {
  const char* name;
  EncodeOptions options;
};

EncodeOptions with(PNGFilter f, int strategy = -1, size_t idat = 0) {
  EncodeOptions o;
  o.Filter = f;
  o.Strategy = strategy;
  o.IDATSize = idat;
  return o;
}

// libpng's default first: the chosen encoding must be no larger and no slower.
const Strategy kStrategies[] = {
    {"libpng_default_adaptive", with(PNGFilter::Adaptive)},
    {"none", with(PNGFilter::None)},
    {"sub", with(PNGFilter::Sub)},
    {"up", with(PNGFilter::Up)},
    {"paeth", with(PNGFilter::Paeth)},
    {"adaptive_default_strategy", with(PNGFilter::Adaptive, Z_DEFAULT_STRATEGY)},
    {"up_default_strategy", with(PNGFilter::Up, Z_DEFAULT_STRATEGY)},
    {"fast_adaptive", with(PNGFilter::AdaptiveFast)},
    {"fast_adaptive_default_strategy", with(PNGFilter::AdaptiveFast, Z_DEFAULT_STRATEGY)},
    {"chosen", renderer::DefaultEncodeOptions()},
};

void BM_Encode(benchmark::State& state) {
  const Strategy& s = kStrategies[state.range(0)];
  const int64_t size = state.range(1);
  renderer::PNGRenderer r(size);
  bench::DrawIconLike(r, size);
  std::vector<uint8_t> image(size_t(size) * size_t(size) * 4);
  renderer::renderWithStreaming(r.Shapes(), r.BackgroundColor(), size, image.data());
  size_t bytes = 0;
  for (auto _ : state) {
    auto png = renderer::EncodePNG(image.data(), size, s.options);
    if (!png) {
      state.SkipWithError(png.error().Message().c_str());
      return;
    }
    bytes = png->size();
  }
  state.SetLabel(s.name);
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_Encode)
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(kStrategies) - 1, 1),
                   {64, 200, 1024, 4096}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
