// The generator's hand-written reader/writer lock, LRU cache and duplicate-call suppressor
// against the standard library (std::shared_mutex; std::list with std::unordered_map;
// std::mutex with std::unordered_map and std::condition_variable, in bench/std_baselines.hpp),
// each swapped in alone, on the generator's own workload: a cache miss (a shared-locked
// look-up, the suppressor's call, its shared-locked look-up again, the build of a real icon
// at 200 px and an exclusive add that evicts), the same bookkeeping with no icon built, which
// isolates these parts and is where they contend most, and a hit (one shared-locked look-up),
// from 1, 4 and 8 threads on one shared cache of 1000 entries. Items per second; higher is
// better.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/hash.hpp"
#include "engine/cache/lru_cache.hpp"
#include "engine/cache/rwlock.hpp"
#include "engine/cache/singleflight.hpp"
#include "engine/model/config.hpp"
#include "engine/model/icon.hpp"
#include "engine/model/pipeline.hpp"
#include "std_baselines.hpp"

namespace {

using quiltmark::engine::IconPtr;

constexpr size_t kKeysPerThread = 1 << 13;
constexpr int kMaxThreads = 8;
constexpr int64_t kCapacity = 1000;

// Hashes, and cache keys as the generator makes them from them, distinct for every thread.
const std::vector<std::string>& Hashes() {
  static const std::vector<std::string> hashes = [] {
    std::vector<std::string> h;
    for (size_t i = 0; i < kKeysPerThread * kMaxThreads; ++i) {
      h.push_back(quiltmark::util::ComputeHash("sync-" + std::to_string(i)));
    }
    return h;
  }();
  return hashes;
}
const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const std::string& hash : Hashes()) k.push_back(hash + ":200.0");
    return k;
  }();
  return keys;
}

// The two caches behind one interface: ours takes a key hashed once, outside the locks.
struct OurCache {
  OurCache() : cache(std::move(*quiltmark::engine::LRUCache<IconPtr>::New(kCapacity))) {}
  using Key = quiltmark::engine::LRUCache<IconPtr>::Key;
  static Key key(const std::string& text) { return Key(text); }
  std::optional<IconPtr> get(const Key& k) { return cache->Get(k); }
  std::optional<IconPtr> add(const Key& k, IconPtr v) { return cache->Add(k.text, k.hash, v); }
  std::unique_ptr<quiltmark::engine::LRUCache<IconPtr>> cache;
};
struct StdCache {
  using Key = std::string_view;
  static Key key(const std::string& text) { return text; }
  std::optional<IconPtr> get(Key k) { return cache.Get(k); }
  std::optional<IconPtr> add(Key k, IconPtr v) { return cache.Add(k, std::move(v)); }
  quiltmark::bench::StdLRUCache<IconPtr> cache{kCapacity};
};

struct OurCoalescer {
  template <class K, class F>
  IconPtr run(const K& key, F&& work) {
    if constexpr (std::is_same_v<K, OurCache::Key>) {
      return sf.Do(key.text, key.hash, std::forward<F>(work));
    } else {
      return sf.Do(key, std::forward<F>(work));
    }
  }
  quiltmark::engine::SingleFlight<IconPtr> sf;
};
struct StdCoalescer {
  template <class K, class F>
  IconPtr run(const K& key, F&& work) {
    if constexpr (std::is_same_v<K, OurCache::Key>) {
      return sf.Do(key.text, std::forward<F>(work));
    } else {
      return sf.Do(key, std::forward<F>(work));
    }
  }
  quiltmark::bench::StdSingleFlight<IconPtr> sf;
};

template <class Lock, class Cache, class Coalescer>
struct Bookkeeping {
  Lock mu;
  Cache cache;
  Coalescer sf;
};

template <class B>
B* shared = nullptr;

// What Generator::Generate does for a new key, with the icon built (Build) or not.
template <class Lock, class Cache, class Coalescer, bool Build>
void BM_Miss(benchmark::State& state) {
  using B = Bookkeeping<Lock, Cache, Coalescer>;
  // Made by the first thread; the others read it only inside the loop, which every thread
  // enters together.
  if (state.thread_index() == 0) shared<B> = new B();
  const auto& keys = Keys();
  const size_t base = static_cast<size_t>(state.thread_index()) * kKeysPerThread;
  // Each thread's own icon, as each miss builds its own, where none is built.
  const IconPtr dummy = std::make_shared<const quiltmark::engine::Icon>();
  const auto config = std::make_shared<const quiltmark::engine::ColorConfig>(
      quiltmark::engine::DefaultColorConfig());
  const quiltmark::Context ctx = quiltmark::Context::Background();
  size_t i = 0;
  for (auto _ : state) {
    B& b = *shared<B>;
    const auto key = Cache::key(keys[base + i]);
    std::optional<IconPtr> first;
    {
      std::shared_lock lock(b.mu);
      first = b.cache.get(key);
    }
    benchmark::DoNotOptimize(first);
    IconPtr got = b.sf.run(key, [&]() -> IconPtr {
      {
        std::shared_lock lock(b.mu);
        if (auto again = b.cache.get(key)) return *again;
      }
      IconPtr icon = dummy;
      if constexpr (Build) {
        icon = *quiltmark::engine::generateIcon(ctx, config, Hashes()[base + i], 200);
      }
      std::optional<IconPtr> evicted;
      {
        std::unique_lock lock(b.mu);
        evicted = b.cache.add(key, icon);
      }
      return icon;
    });
    benchmark::DoNotOptimize(got);
    if (++i == kKeysPerThread) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    delete shared<B>;
    shared<B> = nullptr;
  }
}

// A repeated request: one shared-locked look-up that finds its icon. Every thread cycles
// through keys of its own, all of which are in the cache.
template <class Lock, class Cache>
void BM_Hit(benchmark::State& state) {
  using B = Bookkeeping<Lock, Cache, OurCoalescer>;
  constexpr size_t kHitKeys = kCapacity / kMaxThreads;
  const auto& keys = Keys();
  const size_t base = static_cast<size_t>(state.thread_index()) * kKeysPerThread;
  if (state.thread_index() == 0) {
    shared<B> = new B();
    const IconPtr icon = std::make_shared<const quiltmark::engine::Icon>();
    for (int t = 0; t < kMaxThreads; ++t) {
      for (size_t k = 0; k < kHitKeys; ++k) {
        shared<B>->cache.add(Cache::key(keys[t * kKeysPerThread + k]), icon);
      }
    }
  }
  size_t i = 0;
  for (auto _ : state) {
    B& b = *shared<B>;
    std::optional<IconPtr> found;
    {
      std::shared_lock lock(b.mu);
      found = b.cache.get(Cache::key(keys[base + i]));
    }
    benchmark::DoNotOptimize(found);
    if (++i == kHitKeys) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    delete shared<B>;
    shared<B> = nullptr;
  }
}

using quiltmark::engine::RWLock;

#define QUILTMARK_SYNC_BENCH(...) \
  BENCHMARK_TEMPLATE(__VA_ARGS__)->Threads(1)->Threads(4)->Threads(8)->UseRealTime()

// The lock, then the cache, then the suppressor from the standard library; then all three.
QUILTMARK_SYNC_BENCH(BM_Miss, RWLock, OurCache, OurCoalescer, true);
QUILTMARK_SYNC_BENCH(BM_Miss, std::shared_mutex, OurCache, OurCoalescer, true);
QUILTMARK_SYNC_BENCH(BM_Miss, RWLock, StdCache, OurCoalescer, true);
QUILTMARK_SYNC_BENCH(BM_Miss, RWLock, OurCache, StdCoalescer, true);
QUILTMARK_SYNC_BENCH(BM_Miss, std::shared_mutex, StdCache, StdCoalescer, true);

QUILTMARK_SYNC_BENCH(BM_Miss, RWLock, OurCache, OurCoalescer, false);
QUILTMARK_SYNC_BENCH(BM_Miss, std::shared_mutex, OurCache, OurCoalescer, false);
QUILTMARK_SYNC_BENCH(BM_Miss, RWLock, StdCache, OurCoalescer, false);
QUILTMARK_SYNC_BENCH(BM_Miss, RWLock, OurCache, StdCoalescer, false);
QUILTMARK_SYNC_BENCH(BM_Miss, std::shared_mutex, StdCache, StdCoalescer, false);

QUILTMARK_SYNC_BENCH(BM_Hit, RWLock, OurCache);
QUILTMARK_SYNC_BENCH(BM_Hit, std::shared_mutex, OurCache);
QUILTMARK_SYNC_BENCH(BM_Hit, RWLock, StdCache);
QUILTMARK_SYNC_BENCH(BM_Hit, std::shared_mutex, StdCache);

}  // namespace

BENCHMARK_MAIN();
