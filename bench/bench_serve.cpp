// What `quiltmark serve` is measured against, and the cost of its response cache.
//
// The library's one-thread rate at 64 px for new values is the yardstick of
// bench/serve_load.sh: the server, answering new values through HTTP on one thread, should
// keep most of it. The cache benchmarks isolate a look-up; the handler's hot-icon benchmark is
// everything a hot icon costs short of the socket: splitting the target, finding its settings
// and its cache entry, and with a signature to check.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "new_inputs.hpp"
#include "quiltmark/generator.hpp"
#include "quiltmark/signing.hpp"
#include "tool/app/option_table.hpp"
#include "tool/serve/response_cache.hpp"
#include "tool/serve/serve_handler.hpp"

namespace {

using quiltmark::Context;

quiltmark::Generator makeGenerator() {
  auto g = quiltmark::NewGeneratorWithConfig(quiltmark::DefaultConfig(), 64);
  if (!g) throw std::runtime_error(g.error().Message());
  return std::move(*g);
}

// Generate and render a value never seen before, at 64 px, on one thread.
template <bool kPng>
void BM_Library64_NewInput(benchmark::State& state) {
  const quiltmark::Generator g = makeGenerator();
  const Context ctx = Context::Background();
  NewInputs inputs("bench-serve-user-");
  for (auto _ : state) {
    auto icon = g.Generate(ctx, inputs.next(), 64);
    if (!icon) {
      benchmark::DoNotOptimize(icon);  // over the complexity limit: the checks still cost
      continue;
    }
    if constexpr (kPng) {
      auto png = icon->ToPNG();
      benchmark::DoNotOptimize(png);
    } else {
      auto svg = icon->ToSVG();
      benchmark::DoNotOptimize(svg);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Library64_NewInput<false>)->Name("BM_LibrarySVG64_NewInput");
BENCHMARK(BM_Library64_NewInput<true>)->Name("BM_LibraryPNG64_NewInput");

// One hot key looked up by every thread: the shard lock and the entry's reference count are
// shared.
void BM_ResponseCache_HotKey(benchmark::State& state) {
  static quiltmark::cli::ResponseCache cache(64 << 20);
  const std::string key = "/v1/alice@example.com.png?size=64";
  if (state.thread_index() == 0) {
    auto entry = std::make_shared<quiltmark::cli::IconEntry>();
    entry->body.assign(600, 'x');
    entry->etag = "\"0123456789abcdef0123456789abcdef01234567\"";
    cache.Insert(key, entry);
  }
  for (auto _ : state) {
    auto hit = cache.Find(key);
    benchmark::DoNotOptimize(hit);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResponseCache_HotKey)->ThreadRange(1, 8)->UseRealTime();

// A hot icon answered by one thread's handler, with and without a query to resolve: the
// request that a CDN or a page full of the same avatars sends most.
void BM_Handler_HotIcon(benchmark::State& state, const char* target) {
  using namespace quiltmark::cli;
  ConfigLoader base = LoaderWithDefaults();
  ServeShared shared(std::move(base), IconLimits{}, true, 64 << 20, 1, "");
  Handler handler(shared, shared.metrics.Thread(0));
  if (handler.Handle(Method::Get, target, "").status != 200) {
    state.SkipWithError("the icon is refused");
    return;
  }
  for (auto _ : state) {
    Reply reply = handler.Handle(Method::Get, target, "");
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_Handler_HotIcon, Path, "/v1/alice%40example.com.png");
BENCHMARK_CAPTURE(BM_Handler_HotIcon, Query,
                  "/v1/alice%40example.com.png?size=64&bg-color=%23ffffff&padding=0.1");

// The same hot icon with the query signed, on a server with a key: what checking a signature
// (decoding and sorting the pairs, one HMAC-SHA256) adds to a hot answer, beside Query above.
void BM_Handler_HotIcon_Signed(benchmark::State& state) {
  using namespace quiltmark::cli;
  const quiltmark::SigningKey key{"k1", std::string(32, 's')};
  auto target = quiltmark::SignURL(
      "/v1/alice%40example.com.png?size=64&bg-color=%23ffffff&padding=0.1", key);
  ServeShared shared(LoaderWithDefaults(), IconLimits{}, true, 64 << 20, 1, "");
  shared.signing.Configure("", {key}, false);
  Handler handler(shared, shared.metrics.Thread(0));
  if (!target || handler.Handle(Method::Get, *target, "").status != 200) {
    state.SkipWithError("the signed icon is refused");
    return;
  }
  for (auto _ : state) {
    Reply reply = handler.Handle(Method::Get, *target, "");
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Handler_HotIcon_Signed);

}  // namespace

BENCHMARK_MAIN();
