// The public path as a caller sees it: Generate followed by ToSVG or ToPNG.
//
//   bench_library [--values=FILE] [Google Benchmark flags]
//
// BM_GenerateSVG_DistinctValues takes the lines of FILE in turn, or user1@example.com …
// user10000@example.com; bench/svg_side_by_side.sh runs it beside other generators on the
// same values.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/hash.hpp"
#include "engine/cache/generator.hpp"
#include "library/icon_internal.hpp"
#include "new_inputs.hpp"
#include "quiltmark/generator.hpp"
#include "renderer/png/encode/png_encode.hpp"
#include "renderer/png/png.hpp"
#include "renderer/png/raster/png_raster.hpp"

namespace {

using quiltmark::Context;

// Each benchmark calls this for a generator of its own, so no cached icon carries over from one
// benchmark to another. A failed construction throws, and a good one is moved out of the result.
quiltmark::Generator makeGenerator() {
  auto g = quiltmark::NewGeneratorWithCacheSize(1000);
  if (!g) throw std::runtime_error(g.error().Message());
  return std::move(*g);
}

// The generator, context and input source are made before the loop, where the library does not
// count time, so an iteration covers making the next input, building its icon and writing the SVG.
void BM_GenerateSVG_NewInput(benchmark::State& state) {
  const quiltmark::Generator g = makeGenerator();
  const Context ctx = Context::Background();
  NewInputs inputs("bench-user-");
  for (auto _ : state) {
    auto icon = g.Generate(ctx, inputs.next(), 200);
    if (!icon) {
      // About one input in 256 is over the default complexity limit; it still costs the checks.
      benchmark::DoNotOptimize(icon);
      // A refused input still counts as an iteration, so the reported mean includes a few passes
      // that wrote no document.
      continue;
    }
    auto svg = icon->ToSVG();
    benchmark::DoNotOptimize(svg);
  }
}
BENCHMARK(BM_GenerateSVG_NewInput);

// The same with a different size on every call (100 to 1099 px in turn), so that no drawing
// of an earlier icon can be reused: the cost when requests do not share a size.
void BM_GenerateSVG_NewInputNewSize(benchmark::State& state) {
  const quiltmark::Generator g = makeGenerator();
  const Context ctx = Context::Background();
  NewInputs inputs("bench-user-");
  int64_t size = 100;
  for (auto _ : state) {
    auto icon = g.Generate(ctx, inputs.next(), size);
    // The size advances before the refusal check, so a refused input uses up its size too. After
    // 1099 it returns to 100, so a size comes back only after 1000 calls.
    if (++size == 1100) size = 100;
    if (!icon) {
      benchmark::DoNotOptimize(icon);
      continue;
    }
    auto svg = icon->ToSVG();
    benchmark::DoNotOptimize(svg);
  }
}
BENCHMARK(BM_GenerateSVG_NewInputNewSize);

// The values of --values, or the default list.
std::vector<std::string> gValues;

// Generate + ToSVG at 200 px over the distinct values in turn, with no complexity limit, so
// that every value gives a document, as it does from any other generator. The cache holds
// 1,000 icons, fewer than the values, so that no call finds its icon there: the hits counter
// says so.
void BM_GenerateSVG_DistinctValues(benchmark::State& state) {
  quiltmark::Config config = quiltmark::DefaultConfig();
  config.MaxComplexity = -1;
  auto made = quiltmark::NewGeneratorWithConfig(config, 1000);
  if (!made) throw std::runtime_error(made.error().Message());
  const quiltmark::Generator& g = *made;
  const Context ctx = Context::Background();
  size_t i = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    auto icon = g.Generate(ctx, gValues[i], 200);
    if (++i == gValues.size()) i = 0;
    if (!icon) {
      state.SkipWithError(icon.error().Message().c_str());
      break;
    }
    auto svg = icon->ToSVG();
    if (svg) bytes += svg->size();
    benchmark::DoNotOptimize(svg);
  }
  state.counters["svg_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["hits"] = static_cast<double>(g.GetCacheMetrics().first);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_GenerateSVG_DistinctValues);

// The value and size never change, so only the first pass has to build the icon. That one build
// falls inside the timed loop and is spread over all iterations, while ToSVG runs on every pass.
void BM_GenerateSVG_CachedInput(benchmark::State& state) {
  const quiltmark::Generator g = makeGenerator();
  const Context ctx = Context::Background();
  for (auto _ : state) {
    auto svg = g.Generate(ctx, "alice@example.com", 200)->ToSVG();
    benchmark::DoNotOptimize(svg);
  }
}
BENCHMARK(BM_GenerateSVG_CachedInput);

// The two halves of the SVG path apart.
void BM_SVGStage_Generate_NewInput(benchmark::State& state) {
  const quiltmark::Generator g = makeGenerator();
  const Context ctx = Context::Background();
  NewInputs inputs("bench-user-");
  for (auto _ : state) {
    // Refused inputs need no branch here, since the result is only kept alive and never
    // dereferenced.
    auto icon = g.Generate(ctx, inputs.next(), 200);
    benchmark::DoNotOptimize(icon);
  }
}
BENCHMARK(BM_SVGStage_Generate_NewInput);

void BM_SVGStage_ToSVG(benchmark::State& state) {
  const quiltmark::Generator g = makeGenerator();
  // Made once, outside the timing, so the loop measures writing the document and nothing of
  // Generate.
  const auto icon = g.Generate(Context::Background(), "alice@example.com", 200);
  for (auto _ : state) {
    auto svg = icon->ToSVG();
    benchmark::DoNotOptimize(svg);
  }
}
BENCHMARK(BM_SVGStage_ToSVG);

void BM_GeneratePNG_NewInput(benchmark::State& state) {
  const quiltmark::Generator g = makeGenerator();
  const Context ctx = Context::Background();
  const int64_t size = state.range(0);
  NewInputs inputs("bench-user-");
  for (auto _ : state) {
    auto icon = g.Generate(ctx, inputs.next(), size);
    if (!icon) continue;
    auto png = icon->ToPNG();
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GeneratePNG_NewInput)->Arg(64)->Arg(200)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The three stages of ToPNG measured apart, over a fixed set of varied icons at size 200:
// replaying the model into a fresh renderer, rasterising, and encoding.
constexpr int64_t kPngSize = 200;

// Built on the first call and then shared by the three stage benchmarks, so all of them work on
// the same icons. Each one calls this before its loop, which keeps the building out of the timing.
const std::vector<quiltmark::engine::IconPtr>& models() {
  static const std::vector<quiltmark::engine::IconPtr> all = [] {
    auto gen = quiltmark::engine::NewDefaultGenerator();
    if (!gen) throw std::runtime_error(gen.error().Message());
    std::vector<quiltmark::engine::IconPtr> out;
    NewInputs inputs("bench-user-");
    for (int i = 0; i < 64; ++i) {
      // The engine's generator is given a hash where the public one takes the raw value, so the
      // input is hashed here first.
      auto model = (*gen)->Generate(Context::Background(),
                                    quiltmark::util::ComputeHash(inputs.next()), kPngSize);
      // Any failure throws instead of being skipped, so the set holds exactly 64 models.
      if (!model) throw std::runtime_error(model.error().Message());
      out.push_back(*model);
    }
    return out;
  }();
  return all;
}

// The renderer is handed back by pointer so that callers can keep it and read its shapes and
// background later, without replaying the model.
std::unique_ptr<quiltmark::renderer::PNGRenderer> record(const quiltmark::engine::Icon& model) {
  auto r = std::make_unique<quiltmark::renderer::PNGRenderer>(kPngSize);
  if (!quiltmark::renderToRenderer(*r, model)) throw std::runtime_error("replay failed");
  return r;
}

void BM_PNGStage_Record(benchmark::State& state) {
  const auto& all = models();
  size_t i = 0;
  for (auto _ : state) {
    // The index wraps over the set: pass 64 takes model 0 again. Allocating the renderer and
    // freeing it at the end of the pass are part of the time.
    auto r = record(*all[i++ % all.size()]);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PNGStage_Record)->Unit(benchmark::kMicrosecond);

void BM_PNGStage_Rasterize(benchmark::State& state) {
  std::vector<std::unique_ptr<quiltmark::renderer::PNGRenderer>> recorded;
  for (const auto& m : models()) recorded.push_back(record(*m));
  // Four bytes a pixel, 200 * 200 * 4 = 160000 in all. One buffer serves every pass, so its
  // allocation is not measured.
  std::vector<uint8_t> image(static_cast<size_t>(kPngSize * kPngSize * 4));
  size_t i = 0;
  for (auto _ : state) {
    const auto& r = *recorded[i++ % recorded.size()];
    quiltmark::renderer::renderWithStreaming(r.Shapes(), r.BackgroundColor(), kPngSize,
                                             image.data());
    benchmark::DoNotOptimize(image.data());
  }
}
BENCHMARK(BM_PNGStage_Rasterize)->Unit(benchmark::kMicrosecond);

void BM_PNGStage_Encode(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> images;
  for (const auto& m : models()) {
    auto r = record(*m);
    // Adds a zero-filled image of full size in place; the rasteriser then writes into it through
    // back().
    images.emplace_back(static_cast<size_t>(kPngSize * kPngSize * 4));
    quiltmark::renderer::renderWithStreaming(r->Shapes(), r->BackgroundColor(), kPngSize,
                                             images.back().data());
  }
  size_t i = 0;
  for (auto _ : state) {
    // All images were drawn before the loop, so only encoding with the default options is timed,
    // including the allocation of its output.
    auto png = quiltmark::renderer::EncodePNG(images[i++ % images.size()].data(), kPngSize);
    benchmark::DoNotOptimize(png);
  }
}
BENCHMARK(BM_PNGStage_Encode)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string file;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--values=", 9) == 0) {
      file = argv[i] + 9;
    } else {
      std::fprintf(stderr, "bench_library: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (file.empty()) {
    for (int i = 1; i <= 10000; ++i) gValues.push_back("user" + std::to_string(i) + "@example.com");
  } else {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) gValues.push_back(line);
    }
    if (gValues.empty()) {
      std::fprintf(stderr, "bench_library: no values in %s\n", file.c_str());
      return 2;
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
