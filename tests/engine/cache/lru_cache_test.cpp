#include "engine/cache/lru_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/cache/cache.hpp"

namespace quiltmark::engine {
namespace {

std::unique_ptr<LRUCache<int>> Make(int64_t capacity) {
  auto c = LRUCache<int>::New(capacity);
  EXPECT_TRUE(c);
  return std::move(*c);
}

TEST(LRUCacheTest, RefusesNonPositiveCapacity) {
  for (int64_t capacity : {0, -1}) {
    auto c = LRUCache<int>::New(capacity);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().Message(), "must provide a positive size");
  }
}

TEST(LRUCacheTest, EvictsTheLeastRecentlyUsed) {
  auto c = Make(3);
  c->Add("a", 1);
  c->Add("b", 2);
  c->Add("c", 3);
  EXPECT_EQ(c->Get("a"), 1);     // a is now the most recent; b the least
  EXPECT_EQ(c->Add("d", 4), 2);  // the dropped value is handed back
  EXPECT_EQ(c->Get("b"), std::nullopt);
  EXPECT_EQ(c->Len(), 3u);
  // Replacing counts as a use too: c becomes most recent, so a goes next.
  EXPECT_EQ(c->Add("c", 30), 3);  // so is a replaced one
  EXPECT_EQ(c->Add("e", 5), 1);
  EXPECT_EQ(c->Get("a"), std::nullopt);
  EXPECT_EQ(c->Get("c"), 30);
  EXPECT_EQ(c->Get("d"), 4);
  EXPECT_EQ(c->Get("e"), 5);
  EXPECT_EQ(c->Len(), 3u);
  EXPECT_EQ(c->Capacity(), 3u);
}

TEST(LRUCacheTest, CapacityOneKeepsOnlyTheLatest) {
  auto c = Make(1);
  EXPECT_EQ(c->Add("a", 1), std::nullopt);
  c->Add("a", 2);
  EXPECT_EQ(c->Len(), 1u);
  EXPECT_EQ(c->Get("a"), 2);
  c->Add("b", 3);
  EXPECT_EQ(c->Get("a"), std::nullopt);
  EXPECT_EQ(c->Get("b"), 3);
  c->Purge();
  EXPECT_EQ(c->Len(), 0u);
  EXPECT_EQ(c->Get("b"), std::nullopt);
  c->Add("b", 4);  // usable after a purge
  EXPECT_EQ(c->Get("b"), 4);
}

// Long runs of random adds and gets against a plain list kept in recency order. The hashes
// are chosen to collide (few distinct low halves, some equal in full), so that look-ups walk
// long runs of the index, wrap around its end, and lose cells from the middle of runs.
TEST(LRUCacheTest, MatchesASimpleModelUnderCollidingHashes) {
  for (int64_t capacity : {1, 2, 7, 40}) {
    auto c = Make(capacity);
    std::vector<std::pair<std::string, int>> model;  // most recent first
    std::mt19937 rng(static_cast<uint32_t>(capacity));
    const int keys = static_cast<int>(3 * capacity + 5);
    auto keyOf = [](int k) { return std::string("key").append(std::to_string(k)); };
    auto hashOf = [](int k) { return (size_t{static_cast<size_t>(k % 4)} << 32) | (k % 3); };
    for (int step = 0; step < 20000; ++step) {
      const int k = static_cast<int>(rng() % static_cast<uint32_t>(keys));
      const std::string key = keyOf(k);
      auto it = std::find_if(model.begin(), model.end(), [&](auto& e) { return e.first == key; });
      if (rng() % 2 == 0) {
        const int value = step;
        std::optional<int> want;
        if (it != model.end()) {
          want = it->second;
          model.erase(it);
        } else if (model.size() == static_cast<size_t>(capacity)) {
          want = model.back().second;
          model.pop_back();
        }
        model.insert(model.begin(), {key, value});
        ASSERT_EQ(c->Add(key, hashOf(k), value), want) << "add " << key << " at " << step;
      } else {
        LRUCache<int>::Key lookup(key);
        lookup.hash = hashOf(k);
        std::optional<int> want;
        if (it != model.end()) {
          want = it->second;
          std::rotate(model.begin(), it, it + 1);
        }
        ASSERT_EQ(c->Get(lookup), want) << "get " << key << " at " << step;
      }
      ASSERT_EQ(c->Len(), model.size());
    }
  }
}

// Used as the generator uses it: gets under a shared lock, so many run at once and reorder
// entries concurrently, adds under the exclusive lock.
TEST(LRUCacheConcurrencyTest, ConcurrentGetsKeepOrderAndValuesConsistent) {
  auto c = Make(8);
  // Keys built by append: gcc 12 warns falsely on "k" + std::to_string(i).
  auto keyOf = [](int k) { return std::string("k").append(std::to_string(k)); };
  for (int i = 0; i < 8; ++i) c->Add(keyOf(i), i);
  std::shared_mutex mu;
  std::atomic<bool> wrong{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        int k = (i + t) % 12;
        std::string key = keyOf(k);
        if (t == 0 && i % 4 == 0) {
          std::unique_lock lock(mu);
          c->Add(key, k);
        }
        std::shared_lock lock(mu);
        if (auto v = c->Get(key); v && *v != k) wrong = true;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(wrong);
  EXPECT_EQ(c->Len(), 8u);
  // The order survived the concurrent splices: touching k0..k7 in turn and adding one more
  // must drop exactly k0.
  for (int i = 0; i < 8; ++i) c->Add(keyOf(i), i);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c->Get(keyOf(i)), i);
  EXPECT_EQ(c->Add("new", 99), 0);
  EXPECT_EQ(c->Get("k0"), std::nullopt);
  EXPECT_EQ(c->Len(), 8u);
}

TEST(CacheKeyTest, OneDecimalCorrectlyRounded) {
  struct Case {
    double size;
    std::string want;
  };
  const std::vector<Case> cases = {
      {64, "abc:64.0"},
      {64.04, "abc:64.0"},
      {64.05, "abc:64.0"},  // 64.05 is just below
      {64.25, "abc:64.2"},
      {64.35, "abc:64.3"},
      {0.5, "abc:0.5"},
      {199.96, "abc:200.0"},
      {1e20, "abc:100000000000000000000.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(cacheKey("abc", c.size), c.want) << c.size;
}

}  // namespace
}  // namespace quiltmark::engine
