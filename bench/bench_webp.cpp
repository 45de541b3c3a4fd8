// WebP output: Generate + ToWebP as a caller sees it, and the lossless effort settings that the
// writer chooses among (bytes against our own PNG files of the same values, and time).
//
//   bench_webp [--values=FILE] [Google Benchmark flags]
//
// The values are the lines of FILE, or user0 … user29; those the generator refuses for
// complexity are left out. bench/webp_side_by_side.sh runs this beside sharp on the same values.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/hash.hpp"
#include "engine/cache/generator.hpp"
#include "library/icon_internal.hpp"
#include "quiltmark/generator.hpp"
#include "renderer/png/png.hpp"
#include "renderer/webp/webp.hpp"

namespace {

using namespace quiltmark;

std::vector<std::string> gValues;

// The values the generator accepts.
const std::vector<std::string>& values() {
  static const std::vector<std::string> accepted = [] {
    auto g = NewGenerator();
    if (!g) throw std::runtime_error(g.error().Message());
    std::vector<std::string> out;
    for (const std::string& v : gValues) {
      if (g->Generate(Context::Background(), v, 64)) out.push_back(v);
    }
    if (out.size() < 2) throw std::runtime_error("fewer than two values to measure");
    return out;
  }();
  return accepted;
}

// The mean size of our PNG files of the values at `size`, the yardstick of the WebP sizes.
double meanPNGBytes(int64_t size) {
  static std::map<int64_t, double> cache;
  if (auto it = cache.find(size); it != cache.end()) return it->second;
  auto g = NewGenerator();
  if (!g) throw std::runtime_error(g.error().Message());
  double total = 0;
  for (const std::string& v : values()) {
    auto png = g->Generate(Context::Background(), v, size)->ToPNG();
    if (!png) throw std::runtime_error(png.error().Message());
    total += double(png->size());
  }
  return cache[size] = total / double(values().size());
}

void sizeCounters(benchmark::State& state, int64_t size, size_t bytes, size_t made) {
  const double mean = made > 0 ? double(bytes) / double(made) : 0;
  state.counters["mean_bytes"] = mean;
  state.counters["png_bytes"] = meanPNGBytes(size);
  state.counters["vs_png"] = mean / meanPNGBytes(size);
}

// Generate + lossless ToWebP, the values in turn. The generator keeps one icon, so that every
// call makes its icon anew, as for a list of new users.
void BM_GenerateWebP(benchmark::State& state) {
  const int64_t size = state.range(0);
  auto g = NewGeneratorWithCacheSize(1);
  if (!g) {
    state.SkipWithError(g.error().Message().c_str());
    return;
  }
  const Context ctx = Context::Background();
  const std::vector<std::string>& all = values();
  // The sizes from one pass over every value, so that the mean weighs each value once.
  size_t bytes = 0;
  for (const std::string& v : all) {
    auto webp = g->Generate(ctx, v, size)->ToWebP();
    if (!webp) {
      state.SkipWithError(webp.error().Message().c_str());
      return;
    }
    bytes += webp->size();
  }
  size_t next = 0;
  for (auto _ : state) {
    auto icon = g->Generate(ctx, all[next++ % all.size()], size);
    if (!icon) {
      state.SkipWithError(icon.error().Message().c_str());
      return;
    }
    auto webp = icon->ToWebP();
    benchmark::DoNotOptimize(webp);
  }
  sizeCounters(state, size, bytes, all.size());
  state.counters["webp_per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GenerateWebP)->Arg(64)->Arg(200)->Arg(1024)->Unit(benchmark::kMillisecond);

// The recordings of the values at `size`, ready to be written.
const std::vector<std::unique_ptr<renderer::PNGRenderer>>& recordings(int64_t size) {
  static std::map<int64_t, std::vector<std::unique_ptr<renderer::PNGRenderer>>> cache;
  auto& set = cache[size];
  if (!set.empty()) return set;
  auto engine = engine::NewDefaultGenerator();
  if (!engine) throw std::runtime_error(engine.error().Message());
  for (const std::string& v : values()) {
    auto model = (*engine)->Generate(Context::Background(), util::ComputeHash(v), double(size));
    if (!model) throw std::runtime_error(model.error().Message());
    set.push_back(std::make_unique<renderer::PNGRenderer>(size));
    if (!renderToRenderer(*set.back(), **model)) throw std::runtime_error("replay failed");
  }
  return set;
}

// Rasterising and writing a lossless file at libwebp's method (range 1) and quality (range 2),
// the values in turn: the settings the writer's choice per size was made from.
void BM_LosslessEffort(benchmark::State& state) {
  const int64_t size = state.range(0);
  renderer::WebPEncoding encoding;
  encoding.Effort = renderer::LosslessEffort{int(state.range(1)), float(state.range(2))};
  const auto& set = recordings(size);
  // The sizes from one pass over every value, however few iterations the timing takes.
  size_t bytes = 0;
  for (const auto& r : set) {
    auto webp = renderer::EncodeWebP(*r, encoding);
    if (!webp) {
      state.SkipWithError(webp.error().Message().c_str());
      return;
    }
    bytes += webp->size();
  }
  size_t next = 0;
  for (auto _ : state) {
    auto webp = renderer::EncodeWebP(*set[next++ % set.size()], encoding);
    benchmark::DoNotOptimize(webp);
  }
  sizeCounters(state, size, bytes, set.size());
}
BENCHMARK(BM_LosslessEffort)
    ->ArgsProduct({{64, 200, 512, 1024}, {0, 1, 2, 3, 4, 5}, {25, 50, 75, 80, 90, 100}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string file;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--values=", 9) == 0) {
      file = argv[i] + 9;
    } else {
      std::fprintf(stderr, "bench_webp: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (file.empty()) {
    for (int i = 0; i < 30; ++i) gValues.push_back("user" + std::to_string(i));
  } else {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) gValues.push_back(line);
    }
    if (gValues.empty()) {
      std::fprintf(stderr, "bench_webp: no values in %s\n", file.c_str());
      return 2;
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
