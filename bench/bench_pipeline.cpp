// Cost of building one icon model (what a cache miss pays), and of the hash helpers.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/hash.hpp"
#include "engine/model/config.hpp"
#include "engine/model/pipeline.hpp"
#include "quiltmark/context.hpp"

namespace {

using namespace quiltmark;

// Callers build this list before their timed loops, so hashing stays out of the icon figures; 64
// different inputs keep one icon's shape from deciding the result.
std::vector<std::string> sampleHashes() {
  std::vector<std::string> hashes;
  for (int i = 0; i < 64; ++i) hashes.push_back(util::ComputeHash("user" + std::to_string(i)));
  return hashes;
}

void BM_GenerateIcon(benchmark::State& state) {
  const auto config = std::make_shared<const engine::ColorConfig>(engine::DefaultColorConfig());
  const auto hashes = sampleHashes();
  const Context ctx = Context::Background();
  const auto size = static_cast<double>(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    // The index wraps, so the 65th pass takes the first hash again. That repeat is still a full
    // build, because generateIcon is called directly and not through the caching generator.
    auto icon = engine::generateIcon(ctx, config, hashes[i++ % hashes.size()], size);
    benchmark::DoNotOptimize(icon);
  }
}
BENCHMARK(BM_GenerateIcon)->Arg(64)->Arg(200);

// The same with a cancellable context, which is asked 18 times per icon.
void BM_GenerateIconCancellable(benchmark::State& state) {
  const auto config = std::make_shared<const engine::ColorConfig>(engine::DefaultColorConfig());
  const auto hashes = sampleHashes();
  // Nothing here cancels the context, so the loop differs from BM_GenerateIcon at size 200 only in
  // the context passed: compare those two for the cost of the checks.
  const Context ctx = Context::WithCancel();
  size_t i = 0;
  for (auto _ : state) {
    auto icon = engine::generateIcon(ctx, config, hashes[i++ % hashes.size()], 200);
    benchmark::DoNotOptimize(icon);
  }
}
BENCHMARK(BM_GenerateIconCancellable);

void BM_ComputeHash(benchmark::State& state) {
  const std::string input = "someone@example.com";
  // Without DoNotOptimize the compiler could drop a call whose result is unused.
  for (auto _ : state) benchmark::DoNotOptimize(util::ComputeHash(input));
}
BENCHMARK(BM_ComputeHash);

void BM_ValidateHash(benchmark::State& state) {
  // Hashed once outside the loop, so that only the check is timed.
  const std::string hash = util::ComputeHash("someone@example.com");
  for (auto _ : state) benchmark::DoNotOptimize(util::IsValidHash(hash));
}
BENCHMARK(BM_ValidateHash);

}  // namespace

BENCHMARK_MAIN();
