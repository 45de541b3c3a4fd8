// The response cache against a plain list that does the same by brute force, and under
// threads.
#include "tool/serve/response_cache.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <list>
#include <random>
#include <thread>

namespace quiltmark::cli {
namespace {

std::shared_ptr<const IconEntry> entryOf(std::size_t bytes, char fill) {
  auto e = std::make_shared<IconEntry>();
  e->body.assign(bytes, fill);
  e->etag = "\"t\"";
  return e;
}

// Most recently used first; evicts from the back until within the budget.
struct ReferenceCache {
  std::size_t budget;
  std::list<std::pair<std::string, std::shared_ptr<const IconEntry>>> items;

  std::shared_ptr<const IconEntry> Find(const std::string& key) {
    for (auto it = items.begin(); it != items.end(); ++it) {
      if (it->first == key) {
        items.splice(items.begin(), items, it);
        return items.front().second;
      }
    }
    return nullptr;
  }
  void Insert(const std::string& key, std::shared_ptr<const IconEntry> e) {
    if (ResponseCache::CostOf(key, *e) > budget) return;
    items.remove_if([&](const auto& item) { return item.first == key; });
    items.emplace_front(key, std::move(e));
    while (bytes() > budget) items.pop_back();
  }
  std::size_t bytes() const {
    std::size_t n = 0;
    for (const auto& [k, e] : items) n += ResponseCache::CostOf(k, *e);
    return n;
  }
};

TEST(ResponseCache, MatchesAPlainListOverRandomTraffic) {
  constexpr std::size_t kBudget = 6000;
  ResponseCache cache(kBudget, 1);
  ReferenceCache ref{kBudget, {}};
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const std::string key = "/v1/k" + std::to_string(rng() % 40);
    if (rng() % 3 == 0) {
      // Sizes from tiny to larger than the whole budget.
      const std::size_t bytes = rng() % 5 == 0 ? rng() % 7000 : rng() % 900;
      const auto e = entryOf(bytes, static_cast<char>('a' + i % 26));
      cache.Insert(key, e);
      ref.Insert(key, e);
    } else {
      ASSERT_EQ(cache.Find(key), ref.Find(key)) << "step " << i << " key " << key;
    }
    const auto usage = cache.CurrentUsage();
    ASSERT_EQ(usage.bytes, ref.bytes()) << "step " << i;
    ASSERT_EQ(usage.entries, ref.items.size()) << "step " << i;
    ASSERT_LE(usage.bytes, kBudget);
  }
}

// What the cache counts is what the heap hands out for its entries (glibc's count of the bytes
// in use): never less, which would let memory outgrow the budget, and hardly more, which would
// waste it.
TEST(ResponseCache, CountsWhatItsEntriesTakeOnTheHeap) {
  if (QUILTMARK_SANITIZED) GTEST_SKIP() << "the sanitizers' allocator keeps no glibc counts";
  struct Case {
    const char* name;
    std::size_t keyBytes, bodyBytes, bodyRoom;
    int entries;
  };
  const std::vector<Case> cases = {
      {"tiny icons", 45, 480, 480, 20000},
      {"bodies and keys within their strings", 10, 12, 12, 20000},
      {"bodies with room to spare", 45, 480, 606, 20000},
      {"large icons", 60, 16000, 16000, 2000},
      {"bodies of pages of their own", 60, 200000, 200000, 100},
  };
  // Bytes in use, in the heap and in the blocks mapped on their own.
  const auto inUse = [] {
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> keys;
    for (int i = 0; i < c.entries; ++i) {
      std::string key(c.keyBytes, 'k');
      const std::string n = std::to_string(i);
      key.replace(0, n.size(), n);
      keys.push_back(std::move(key));
    }
    const std::size_t before = inUse();
    ResponseCache cache(std::size_t{1} << 34);
    for (const auto& key : keys) {
      auto e = std::make_shared<IconEntry>();
      e->body.reserve(c.bodyRoom);
      e->body.assign(c.bodyBytes, 'b');
      e->etag = "\"" + std::string(40, 'e') + "\"";
      cache.Insert(key, std::move(e));
    }
    const double used = static_cast<double>(inUse() - before);
    const double counted = static_cast<double>(cache.CurrentUsage().bytes);
    EXPECT_GE(counted, used);
    EXPECT_LE(counted, used * 1.03);
  }
}

TEST(ResponseCache, ABudgetOfZeroKeepsNothing) {
  ResponseCache cache(0);
  cache.Insert("/v1/a.svg", entryOf(10, 'x'));
  EXPECT_EQ(cache.Find("/v1/a.svg"), nullptr);
  EXPECT_EQ(cache.CurrentUsage().entries, 0u);
}

TEST(ResponseCacheConcurrency, ThreadsShareEntriesWithinTheBudget) {
  constexpr std::size_t kBudget = 64 * 1024;
  ResponseCache cache(kBudget, 4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 3000; ++i) {
        const std::string key = "/v1/" + std::to_string((i * 7 + t) % 300) + ".svg";
        if (auto hit = cache.Find(key)) {
          // An entry is never torn: its bytes are those one thread made for the key.
          ASSERT_EQ(hit->body, std::string(100 + key.size(), key.back()));
        } else {
          cache.Insert(key, entryOf(100 + key.size(), key.back()));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_LE(cache.CurrentUsage().bytes, kBudget);
  EXPECT_GT(cache.CurrentUsage().entries, 0u);
}

}  // namespace
}  // namespace quiltmark::cli
