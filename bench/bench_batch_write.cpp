// The two halves of a batch apart, from 1, 4 and 15 threads: making SVG icons at size 200
// (no files), and writing icon-sized files into one directory (no icons), one flush per file
// (WriteFileAtomic) or made durable together through one shared Flusher (DurableFiles), as new
// names or (a batch run again over its own output) in place of files written before. Files go
// under the system's temporary folder (TMPDIR), so that is the file system measured.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "quiltmark/generator.hpp"
#include "tool/files/durable_files.hpp"
#include "tool/files/file_output.hpp"

namespace {

namespace fs = std::filesystem;
using quiltmark::Context;

// One folder for the whole run, removed at exit; every write gets a name never used before.
class Scratch {
 public:
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "quiltmark-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    dirFd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) throw std::runtime_error("open failed");
  }
  ~Scratch() {
    ::close(dirFd_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string nextName() {
    return "user" + std::to_string(counter_.fetch_add(1, std::memory_order_relaxed)) + ".svg";
  }
  std::string nextPath() { return dir_ + "/" + nextName(); }
  int dirFd() const { return dirFd_; }

 private:
  std::string dir_;
  int dirFd_ = -1;
  std::atomic<uint64_t> counter_{0};
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

// About the size of an SVG icon at 200 px.
const std::string& payload() {
  static const std::string p(3000, 'x');
  return p;
}

std::span<const uint8_t> payloadBytes() {
  return {reinterpret_cast<const uint8_t*>(payload().data()), payload().size()};
}

void BM_MakeSVG200(benchmark::State& state) {
  static auto g = quiltmark::NewGeneratorWithCacheSize(100);
  if (!g) throw std::runtime_error(g.error().Message());
  const std::string prefix = "bench-" + std::to_string(state.thread_index()) + "-";
  uint64_t n = 0;
  for (auto _ : state) {
    auto icon = g->Generate(Context::Background(), prefix + std::to_string(n++), 200);
    if (!icon) continue;  // over the complexity limit: about one in 256
    auto svg = icon->ToSVG();
    benchmark::DoNotOptimize(svg);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeSVG200)->Threads(1)->Threads(4)->Threads(15)->UseRealTime();

void BM_WriteFilePerFileFlush(benchmark::State& state) {
  for (auto _ : state) {
    auto st = quiltmark::cli::WriteFileAtomic(scratch().nextPath(), payloadBytes());
    if (!st) state.SkipWithError(st.error().Message().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteFilePerFileFlush)->Threads(1)->Threads(4)->Threads(15)->UseRealTime();

// Files written by every benchmark thread, each with its own DurableFiles over one shared
// Flusher, as batch does; each thread's timing ends when all its files' names are durable.
void BM_WriteFileNamedDurably(benchmark::State& state) {
  static quiltmark::cli::Flusher flusher(scratch().dirFd());
  bool failed = false;
  quiltmark::cli::DurableFiles files(
      scratch().dirFd(), flusher, 256,
      [&](size_t, quiltmark::Status st, bool, uint64_t) { failed |= !st; });
  for (auto _ : state) files.Write(0, scratch().nextName(), payloadBytes());
  files.Finish();
  if (failed) state.SkipWithError("a write failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteFileNamedDurably)->Threads(1)->Threads(4)->Threads(15)->UseRealTime();

// The same over 256 names per thread, so that all but the first few files replace one written
// before.
void BM_ReplaceFileNamedDurably(benchmark::State& state) {
  static quiltmark::cli::Flusher flusher(scratch().dirFd());
  bool failed = false;
  quiltmark::cli::DurableFiles files(
      scratch().dirFd(), flusher, 256,
      [&](size_t, quiltmark::Status st, bool, uint64_t) { failed |= !st; });
  const std::string prefix = "again" + std::to_string(state.thread_index()) + "-";
  uint64_t n = 0;
  for (auto _ : state) {
    files.Write(0, prefix + std::to_string(n++ % 256) + ".svg", payloadBytes());
  }
  files.Finish();
  if (failed) state.SkipWithError("a write failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplaceFileNamedDurably)->Threads(1)->Threads(4)->Threads(15)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
