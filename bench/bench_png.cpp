// PNG renderer: the library path on new values, rasterisation alone, and encoding strategies
// (bytes and time).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/hash.hpp"
#include "engine/cache/generator.hpp"
#include "library/icon_internal.hpp"
#include "quiltmark/generator.hpp"
#include "renderer/png/encode/png_deflate.hpp"
#include "renderer/png/encode/png_encode.hpp"
#include "renderer/png/png.hpp"
#include "renderer/png/raster/png_raster.hpp"
#include "support/icon_like.hpp"

namespace {

using namespace quiltmark;
using renderer::EncodeOptions;
using renderer::PNGCompressor;
using renderer::PNGFilter;

// The corner radius of a benchmark's second argument, given in hundredths of the size: 0 is the
// square icon, 50 the circle, the largest clip.
double radiusOf(const benchmark::State& state) {
  return static_cast<double>(state.range(1)) / 100;
}

// Generate + ToPNG of a value the generator has not seen, one thread: user0 … user9999 in turn,
// more than its cache holds, as a caller making avatars for new users would. About one value
// in a hundred is refused for complexity; it still costs its checks.
void BM_GeneratePNG(benchmark::State& state) {
  const int64_t size = state.range(0);
  Config config = DefaultConfig();
  config.Radius = radiusOf(state);
  auto g = NewGeneratorWithConfig(config, 1000);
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
BENCHMARK(BM_GeneratePNG)
    ->ArgNames({"size", "radius_pct"})
    ->ArgsProduct({{64, 200, 1024, 4096}, {0, 50}})
    ->Unit(benchmark::kMillisecond);

void BM_Rasterize(benchmark::State& state) {
  const int64_t size = state.range(0);
  renderer::PNGRenderer r(size);
  r.SetCornerRadius(radiusOf(state));
  renderer::testing::DrawIconLike(r, size, renderer::testing::Background::Opaque, 0);
  std::vector<uint8_t> image(size_t(size) * size_t(size) * 4);
  for (auto _ : state) {
    renderer::renderWithStreaming(r.Shapes(), r.BackgroundColor(), size, image.data());
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  state.counters["shapes"] = double(r.Shapes().size());
}
BENCHMARK(BM_Rasterize)
    ->ArgNames({"size", "radius_pct"})
    ->ArgsProduct({{64, 200, 1024, 4096}, {0, 50}})
    ->Unit(benchmark::kMillisecond);

void BM_ToPNG(benchmark::State& state) {
  const int64_t size = state.range(0);
  renderer::PNGRenderer r(size);
  renderer::testing::DrawIconLike(r, size, renderer::testing::Background::Opaque, 0);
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

// zlib level 9 through libpng, in every way tried here: the filters alone, libpng's choices per
// row with its strategy or zlib's default, and the choice among None, Sub and Up per row in
// 64 KiB chunks.
std::vector<Strategy> zlibChoices() {
  std::vector<Strategy> all;
  for (const Strategy& s : kStrategies) {
    if (s.options.Compressor == PNGCompressor::Libpng) all.push_back(s);
  }
  all.push_back({"average", with(PNGFilter::Average)});
  all.push_back({"fast_adaptive_default_strategy_64k",
                 with(PNGFilter::AdaptiveFast, Z_DEFAULT_STRATEGY, 64 * 1024)});
  return all;
}

// The zlib choice with the smallest mean image data on the icon set, found once per size.
struct BestZlib {
  Strategy choice;
  MeanSizes sizes;
};

const BestZlib& bestZlib(int64_t size) {
  static std::optional<BestZlib> cache[3];
  std::optional<BestZlib>& best = cache[size == 64 ? 0 : size == 200 ? 1 : 2];
  if (best) return *best;
  for (const Strategy& s : zlibChoices()) {
    const MeanSizes m = meanSizes(iconSet(size), size, s.options);
    if (!best || m.imageData < best->sizes.imageData) best = BestZlib{s, m};
  }
  return *best;
}

// libdeflate at its smallest over the scanlines our encoder compresses: the image data alone,
// without the file around it, which can only flatter its time. The compressor is made once,
// as a caller would keep it. 0 if it fails.
class Libdeflate12 {
 public:
  Libdeflate12() : c_(libdeflate_alloc_compressor(12)) {}
  ~Libdeflate12() { libdeflate_free_compressor(c_); }
  Libdeflate12(const Libdeflate12&) = delete;
  Libdeflate12& operator=(const Libdeflate12&) = delete;

  size_t Compress(const uint8_t* premultiplied, int64_t size) {
    if (c_ == nullptr) return 0;
    const auto n = size_t(size);
    bool opaque = n > 0;
    for (size_t i = 0; i < n * n && opaque; ++i) opaque = premultiplied[4 * i + 3] == 255;
    renderer::Scanlines(premultiplied, n, opaque, renderer::kDeflateWindow, rows_);
    const size_t length = (n * (opaque ? 3 : 4) + 1) * n;
    out_.resize(libdeflate_zlib_compress_bound(c_, length));
    return libdeflate_zlib_compress(c_, rows_.data(), length, out_.data(), out_.size());
  }

 private:
  libdeflate_compressor* c_;
  std::vector<uint8_t> rows_, out_;
};

enum Encoder { kOurs, kZlib9, kLibdeflate12 };

// The figures that png_deflate.cpp quotes: per icon of the set, the time and the mean image
// data (the zlib stream, without the file's 57 bytes of signature and chunk framing) of our
// encoder, of zlib level 9 in the way that gives it the smallest streams (named in the label),
// and of libdeflate at level 12 on our scanlines. Ours and zlib's times are whole files.
void BM_EncodeIconSet(benchmark::State& state) {
  const auto encoder = Encoder(state.range(0));
  const int64_t size = state.range(1);
  const auto& set = iconSet(size);
  EncodeOptions options = renderer::DefaultEncodeOptions();
  double meanData = 0;
  if (encoder == kZlib9) {
    const BestZlib& best = bestZlib(size);
    options = best.choice.options;
    meanData = best.sizes.imageData;
    state.counters["mean_bytes"] = best.sizes.file;
    state.SetLabel(std::string("zlib9 ") + best.choice.name);
  } else if (encoder == kOurs) {
    const MeanSizes ours = meanSizes(set, size, options);
    meanData = ours.imageData;
    state.counters["mean_bytes"] = ours.file;
    state.SetLabel("ours");
  }
  Libdeflate12 libdeflate;
  if (encoder == kLibdeflate12) {
    for (const auto& image : set) {
      const size_t n = libdeflate.Compress(image.data(), size);
      if (n == 0) {
        state.SkipWithError("libdeflate failed");
        return;
      }
      meanData += double(n);
    }
    meanData /= double(set.size());
    state.SetLabel("libdeflate12");
  }
  size_t i = 0;
  for (auto _ : state) {
    const uint8_t* image = set[i++ % set.size()].data();
    if (encoder == kLibdeflate12) {
      benchmark::DoNotOptimize(libdeflate.Compress(image, size));
      continue;
    }
    auto png = renderer::EncodePNG(image, size, options);
    if (!png) {
      state.SkipWithError(png.error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(png->data());
  }
  state.counters["icons"] = double(set.size());
  state.counters["mean_data"] = meanData;
}
BENCHMARK(BM_EncodeIconSet)
    ->ArgsProduct({{kOurs, kZlib9, kLibdeflate12}, {64, 200, 1024}})
    ->Unit(benchmark::kMicrosecond);

void BM_Encode(benchmark::State& state) {
  const Strategy& s = kStrategies[state.range(0)];
  const int64_t size = state.range(1);
  renderer::PNGRenderer r(size);
  renderer::testing::DrawIconLike(r, size, renderer::testing::Background::Opaque, 0);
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
