// Engine generator: building an icon on a cache miss, answering from the cache, and misses
// from several threads at once on one shared generator.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/hash.hpp"
#include "engine/cache/generator.hpp"
#include "engine/cache/lru_cache.hpp"
#include "engine/cache/rwlock.hpp"
#include "engine/model/color.hpp"
#include "engine/model/config.hpp"
#include "engine/model/pipeline.hpp"

namespace {

using quiltmark::Context;
using quiltmark::engine::Generator;

constexpr size_t kHashesPerThread = 1 << 14;
constexpr int kMaxThreads = 8;

// Distinct hashes, precomputed so that hashing is not measured.
const std::vector<std::string>& Hashes() {
  static const std::vector<std::string> hashes = [] {
    std::vector<std::string> h;
    h.reserve(kHashesPerThread * kMaxThreads);
    for (size_t i = 0; i < kHashesPerThread * kMaxThreads; ++i) {
      h.push_back(quiltmark::util::ComputeHash("user-" + std::to_string(i)));
    }
    return h;
  }();
  return hashes;
}

std::unique_ptr<Generator> MakeGenerator(int64_t cacheSize) {
  auto cfg = quiltmark::engine::DefaultGeneratorConfig();
  cfg.CacheSize = cacheSize;
  auto g = quiltmark::engine::NewGeneratorWithConfig(cfg);
  if (!g) std::abort();
  return std::move(*g);
}

// Every call is a miss: the keys cycle through far more hashes than the cache holds.
void BM_GenerateMiss(benchmark::State& state) {
  auto g = MakeGenerator(state.range(0));
  const auto& hashes = Hashes();
  const Context ctx = Context::Background();
  size_t i = 0;
  for (auto _ : state) {
    auto icon = g->Generate(ctx, hashes[i], 200);
    benchmark::DoNotOptimize(icon);
    if (++i == kHashesPerThread) i = 0;
  }
  auto [hits, misses] = g->GetCacheMetrics();
  if (hits != 0) state.SkipWithError("a call was answered from the cache");
  state.counters["misses"] = static_cast<double>(misses);
}
// The argument is the cache capacity: a larger cache keeps more icons alive, so the memory
// of an evicted icon is colder when it is freed and reused.
BENCHMARK(BM_GenerateMiss)->Arg(1)->Arg(64)->Arg(1000);

// The icon build alone, without the generator around it: the share of a miss that is not the
// generator's own bookkeeping.
void BM_GenerateIconOnly(benchmark::State& state) {
  auto config = std::make_shared<const quiltmark::engine::ColorConfig>(
      quiltmark::engine::DefaultColorConfig());
  const auto& hashes = Hashes();
  const Context ctx = Context::Background();
  const size_t base = static_cast<size_t>(state.thread_index()) * kHashesPerThread;
  size_t i = 0;
  for (auto _ : state) {
    auto icon = quiltmark::engine::generateIcon(ctx, config, hashes[base + i], 200);
    benchmark::DoNotOptimize(icon);
    if (++i == kHashesPerThread) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GenerateIconOnly)->Threads(1)->Threads(8)->UseRealTime();

// Painting three colours of one theme, as an icon's groups do, one colour at a time through
// Color::Paint (0) or through one painter for the theme's hue (1). Hues spread over the turn.
void BM_PaintTheme(benchmark::State& state) {
  const quiltmark::engine::ColorConfig config = quiltmark::engine::DefaultColorConfig();
  std::vector<std::array<quiltmark::engine::Color, 5>> themes;
  for (int i = 0; i < 1024; ++i) {
    themes.push_back(quiltmark::engine::MakeColorTheme(std::fmod(i * 0.618034, 1.0), config));
  }
  const bool painter = state.range(0) == 1;
  size_t i = 0;
  for (auto _ : state) {
    const auto& theme = themes[i];
    if (painter) {
      const quiltmark::engine::HuePainter p(theme[0].H);
      for (size_t k : {0, 1, 3}) benchmark::DoNotOptimize(p.Paint(theme[k]));
    } else {
      for (size_t k : {0, 1, 3}) benchmark::DoNotOptimize(theme[k].Paint());
    }
    i = (i + 1) % themes.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PaintTheme)->Arg(0)->Arg(1);

void BM_GenerateHit(benchmark::State& state) {
  auto g = MakeGenerator(1000);
  const Context ctx = Context::Background();
  const std::string& hash = Hashes()[0];
  if (!g->Generate(ctx, hash, 200)) std::abort();
  for (auto _ : state) {
    auto icon = g->Generate(ctx, hash, 200);
    benchmark::DoNotOptimize(icon);
  }
}
BENCHMARK(BM_GenerateHit);

// One generator shared by all threads; each thread asks for its own distinct keys, so every
// call is a miss. Compare items per second of 8 threads with 1.
Generator* shared = nullptr;

void BM_GenerateMissThreads(benchmark::State& state) {
  if (state.thread_index() == 0) shared = MakeGenerator(1000).release();
  const auto& hashes = Hashes();
  const Context ctx = Context::Background();
  const size_t base = static_cast<size_t>(state.thread_index()) * kHashesPerThread;
  size_t i = 0;
  for (auto _ : state) {
    auto icon = shared->Generate(ctx, hashes[base + i], 200);
    benchmark::DoNotOptimize(icon);
    if (++i == kHashesPerThread) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    delete shared;
    shared = nullptr;
  }
}
BENCHMARK(BM_GenerateMissThreads)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

// The cache's share of a miss on its own: what every miss does under the generator's lock (a
// shared look-up, the second look-up of the merged call, an exclusive add that evicts), with
// no icon built in between. 8 threads against 1 shows how far those sections serialise: they
// are the part of a miss that cannot run in parallel. With lookups:0 only the adds are made,
// which bounds the rate of misses whatever the look-ups cost.
quiltmark::engine::RWLock sharedLock;
std::unique_ptr<quiltmark::engine::LRUCache<quiltmark::engine::IconPtr>> sharedCache;

void BM_CacheBookkeepingThreads(benchmark::State& state) {
  using Cache = quiltmark::engine::LRUCache<quiltmark::engine::IconPtr>;
  if (state.thread_index() == 0) sharedCache = std::move(*Cache::New(1000));
  std::vector<std::string> keys;
  const size_t base = static_cast<size_t>(state.thread_index()) * kHashesPerThread;
  for (size_t i = 0; i < kHashesPerThread; ++i) keys.push_back(Hashes()[base + i] + ":200.0");
  const auto icon = std::make_shared<const quiltmark::engine::Icon>();
  size_t i = 0;
  for (auto _ : state) {
    const Cache::Key key(keys[i]);
    for (int64_t look = 0; look < 2 * state.range(0); ++look) {
      std::shared_lock lock(sharedLock);
      benchmark::DoNotOptimize(sharedCache->Get(key));
    }
    std::optional<quiltmark::engine::IconPtr> evicted;
    {
      std::unique_lock lock(sharedLock);
      evicted = sharedCache->Add(keys[i], key.hash, icon);
    }
    evicted.reset();
    if (++i == kHashesPerThread) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) sharedCache.reset();
}
BENCHMARK(BM_CacheBookkeepingThreads)
    ->ArgName("lookups")
    ->Arg(1)
    ->Arg(0)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
