// What compressing a text answer costs, beside what making it costs.
//
// An SVG answer is compressed once per coding. The server does it on a background thread, so
// that a new value's first answer (plain) never waits for it; a request that refuses plain bytes
// does wait, which is what this measures. BM_Compress isolates the encoder on a 64 px SVG;
// BM_Handler_NewSvg is the handler's whole miss made inline (settings, generate, render,
// compress, insert) per coding, to set against bench_serve's library rate.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "new_inputs.hpp"
#include "quiltmark/generator.hpp"
#include "tool/app/option_table.hpp"
#include "tool/serve/content_coding.hpp"
#include "tool/serve/serve_handler.hpp"

namespace {

using quiltmark::cli::ContentCoding;

std::string svg64() {
  auto g = quiltmark::NewGeneratorWithConfig(quiltmark::DefaultConfig(), 4);
  if (!g) throw std::runtime_error(g.error().Message());
  auto icon = g->Generate(quiltmark::Context::Background(), "alice@example.com", 64);
  if (!icon) throw std::runtime_error(icon.error().Message());
  return *icon->ToSVG();
}

void BM_Compress(benchmark::State& state, ContentCoding coding) {
  const std::string body = svg64();
  std::size_t out = 0;
  for (auto _ : state) {
    auto coded = quiltmark::cli::Compress(body, coding);
    out = coded->size();
    benchmark::DoNotOptimize(coded);
  }
  state.counters["in_bytes"] = static_cast<double>(body.size());
  state.counters["out_bytes"] = static_cast<double>(out);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_Compress, Gzip, ContentCoding::Gzip);
BENCHMARK_CAPTURE(BM_Compress, Brotli, ContentCoding::Brotli);

// A value never seen before, asked for in the coding, at 64 px on one thread.
void BM_Handler_NewSvg(benchmark::State& state, const char* acceptEncoding) {
  using namespace quiltmark::cli;
  ServeShared shared(LoaderWithDefaults(), IconLimits{}, true, 64 << 20, 1, "");
  Handler handler(shared, shared.metrics.Thread(0));
  NewInputs inputs("bench-coding-user-");
  std::string target;
  for (auto _ : state) {
    target = "/v1/";
    target += inputs.next();
    target += ".svg?size=64";
    Reply reply = handler.Handle(Method::Get, target, "", "", acceptEncoding);
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_Handler_NewSvg, Identity, "");
BENCHMARK_CAPTURE(BM_Handler_NewSvg, Gzip, "gzip");
BENCHMARK_CAPTURE(BM_Handler_NewSvg, Brotli, "br");

}  // namespace

BENCHMARK_MAIN();
