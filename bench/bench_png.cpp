// PNG renderer: the library path on new values, rasterisation alone, and encoding strategies
// (bytes and time).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/hash.hpp"
#include "engine/cache/generator.hpp"
#include "library/icon_internal.hpp"
#include "png_icon_fixture.hpp"
#include "quiltmark/generator.hpp"
#include "renderer/png/encode/png_encode.hpp"
#include "renderer/png/png.hpp"
#include "renderer/png/raster/png_raster.hpp"

namespace {

using namespace quiltmark;
using renderer::EncodeOptions;
using renderer::PNGFilter;

// Generate + ToPNG of a value the generator has not seen, one thread: user0 … user9999 in turn,
// more than its cache holds, as a caller making avatars for new users would. About one value
// in a hundred is refused for complexity; it still costs its checks.
void BM_GeneratePNG(benchmark::State& state) {
  const int64_t size = state.range(0);
  auto g = NewGeneratorWithCacheSize(1000);
  if (!g) {
    state.SkipWithError(g.error().Message().c_str());
    return;
  }
  const Context ctx = Context::Background();
  std::vector<std::string> values;
  for (int i = 0; i < 10000; ++i) values.push_back("user" + std::to_string(i));
  size_t next = 0, bytes = 0, made = 0;
  for (auto _ : state) {
    auto icon = g->Generate(ctx, values[next++ % values.size()], size);
    if (!icon) continue;
    auto png = icon->ToPNG();
    if (!png) {
      state.SkipWithError(png.error().Message().c_str());
      return;
    }
    bytes += png->size();
    ++made;
    benchmark::DoNotOptimize(png->data());
  }
  state.counters["mean_bytes"] = made > 0 ? double(bytes) / double(made) : 0;
  state.counters["png_per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GeneratePNG)->Arg(64)->Arg(200)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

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

// The rendered pictures of user0 … user99 (user0 … user19 at 1024 px and above), leaving out
// the values refused for complexity: the set whose mean file sizes the encoder is held to.
const std::vector<std::vector<uint8_t>>& iconSet(int64_t size) {
  static std::vector<std::vector<uint8_t>> cache[3];
  const int slot = size == 64 ? 0 : size == 200 ? 1 : 2;
  if (!cache[slot].empty()) return cache[slot];
  auto lib = NewGenerator();
  auto engine = engine::NewDefaultGenerator();
  if (!lib || !engine) throw std::runtime_error("cannot make a generator");
  const int count = size >= 1024 ? 20 : 100;
  for (int i = 0; i < count; ++i) {
    const std::string value = "user" + std::to_string(i);
    if (!lib->Generate(Context::Background(), value, size)) continue;
    auto model = (*engine)->Generate(Context::Background(), util::ComputeHash(value), double(size));
    if (!model) throw std::runtime_error(model.error().Message());
    renderer::PNGRenderer r(size);
    if (!renderToRenderer(r, **model)) throw std::runtime_error("replay failed");
    cache[slot].emplace_back(size_t(size) * size_t(size) * 4);
    renderer::renderWithStreaming(r.Shapes(), r.BackgroundColor(), size, cache[slot].back().data());
  }
  return cache[slot];
}

// The length of a PNG file's image data: its IDAT chunks' contents, the zlib stream.
size_t imageDataSize(const std::vector<uint8_t>& file) {
  size_t total = 0;
  for (size_t pos = 8; pos + 12 <= file.size();) {
    const size_t length = size_t{file[pos]} << 24 | size_t{file[pos + 1]} << 16 |
                          size_t{file[pos + 2]} << 8 | size_t{file[pos + 3]};
    if (std::equal(file.begin() + long(pos) + 4, file.begin() + long(pos) + 8, "IDAT")) {
      total += length;
    }
    pos += 12 + length;
  }
  return total;
}

struct MeanSizes {
  double file = 0, imageData = 0;
};

MeanSizes meanSizes(const std::vector<std::vector<uint8_t>>& set, int64_t size,
                    const EncodeOptions& o) {
  MeanSizes m;
  for (const auto& image : set) {
    auto png = renderer::EncodePNG(image.data(), size, o);
    if (!png) throw std::runtime_error(png.error().Message());
    m.file += double(png->size());
    m.imageData += double(imageDataSize(*png));
  }
  m.file /= double(set.size());
  m.imageData /= double(set.size());
  return m;
}

// Our encoder over the icon set: time per icon, and the mean file size beside what zlib level 9
// gives through libpng with the filter None, with the best of the five filters used alone, and
// with libpng's per-row choice among None, Sub and Up. The *_data counters are the image data
// alone (the zlib stream, without the file's 57 bytes of signature and chunk framing).
void BM_EncodeIconSet(benchmark::State& state) {
  const int64_t size = state.range(0);
  const auto& set = iconSet(size);
  size_t i = 0, bytes = 0;
  for (auto _ : state) {
    auto png = renderer::EncodePNG(set[i++ % set.size()].data(), size);
    if (!png) {
      state.SkipWithError(png.error().Message().c_str());
      return;
    }
    bytes = png->size();
    benchmark::DoNotOptimize(bytes);
  }
  const MeanSizes ours = meanSizes(set, size, renderer::DefaultEncodeOptions());
  const MeanSizes none = meanSizes(set, size, with(PNGFilter::None));
  MeanSizes best = none;
  for (PNGFilter f : {PNGFilter::Sub, PNGFilter::Up, PNGFilter::Average, PNGFilter::Paeth}) {
    const MeanSizes m = meanSizes(set, size, with(f));
    if (m.file < best.file) best = m;
  }
  const MeanSizes rowChoice =
      meanSizes(set, size, with(PNGFilter::AdaptiveFast, Z_DEFAULT_STRATEGY, 64 * 1024));
  state.counters["icons"] = double(set.size());
  state.counters["mean_bytes"] = ours.file;
  state.counters["mean_data"] = ours.imageData;
  state.counters["zlib9_none_bytes"] = none.file;
  state.counters["zlib9_none_data"] = none.imageData;
  state.counters["zlib9_best_filter_bytes"] = best.file;
  state.counters["zlib9_rowchoice_bytes"] = rowChoice.file;
}
BENCHMARK(BM_EncodeIconSet)->Arg(64)->Arg(200)->Arg(1024)->Unit(benchmark::kMicrosecond);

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
