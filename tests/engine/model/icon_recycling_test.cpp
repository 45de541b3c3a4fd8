#include "engine/model/icon_recycling.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/hash.hpp"
#include "engine/cache/generator.hpp"
#include "engine/model/model_text.hpp"
#include "engine/model/pipeline_fixtures.hpp"

namespace quiltmark::engine {
namespace {

std::string hashOf(int i) {
  return util::ComputeHash("recycled-" + std::to_string(i));
}

// The models of these inputs as a thread that has never dropped an icon makes them.
std::vector<std::string> freshModels(int count, double size) {
  std::vector<std::string> out;
  std::thread([&] {
    for (int i = 0; i < count; ++i) {
      // Kept until the end, so that nothing is dropped and reused in between.
      static thread_local std::vector<IconPtr> held;
      held.push_back(mustGenerate(hashOf(i), size));
      out.push_back(ModelText(*held.back()));
    }
  }).join();
  return out;
}

TEST(IconRecyclingTest, AReusedIconKeepsNoHashSizeOrSettings) {
  IconPtr dropped = mustGenerate(kHashB, 64);
  const Icon* storage = dropped.get();
  dropped.reset();
  RecycledIcon icon = NewRecycledIcon();
  EXPECT_EQ(icon.get(), storage) << "the dropped icon's storage is taken again";
  EXPECT_EQ(icon->Hash, "");
  EXPECT_EQ(icon->Size, 0);
  EXPECT_EQ(icon->Config, nullptr);
}

// Models built in reused storage equal those built in new storage, whatever was dropped
// before them (other sizes, other shape counts), and an icon that a caller still holds is
// never reused, however many are made and dropped meanwhile.
TEST(IconRecyclingTest, ReusedStorageChangesNoModelAndSparesHeldIcons) {
  constexpr int kCount = 40;
  const std::vector<std::string> want = freshModels(kCount, 200);
  const std::vector<std::string> wantSmall = freshModels(kCount, 7);

  const IconPtr held = mustGenerate(hashOf(0), 200);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kCount; ++i) {
      const IconPtr big = mustGenerate(hashOf(i), 200);
      ASSERT_EQ(ModelText(*big), want[i]) << "round " << round << " input " << i;
      const IconPtr small = mustGenerate(hashOf(kCount - 1 - i), 7);
      ASSERT_EQ(ModelText(*small), wantSmall[kCount - 1 - i]) << "round " << round;
    }
  }
  EXPECT_EQ(ModelText(*held), want[0]);
}

// The cache drops icons that callers may still hold; a caller's icon stays whole after its
// entry is evicted and the storage of others is reused on the same thread.
TEST(IconRecyclingTest, EvictedIconsThatCallersHoldStayWhole) {
  auto config = DefaultGeneratorConfig();
  config.CacheSize = 2;
  auto g = NewGeneratorWithConfig(config);
  ASSERT_TRUE(g.has_value());
  constexpr int kCount = 30;
  const std::vector<std::string> want = freshModels(kCount, 200);
  std::vector<IconPtr> kept;
  for (int i = 0; i < kCount; ++i) {
    auto icon = (*g)->Generate(Context::Background(), hashOf(i), 200);
    ASSERT_TRUE(icon.has_value());
    if (i % 3 == 0) kept.push_back(*icon);
  }
  for (size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(ModelText(*kept[k]), want[3 * k]);
}

// Icons made on some threads are dropped on others, whose stores then build in them; every
// model still comes out as a fresh thread makes it. (Run under the thread sanitizer too.)
TEST(IconRecyclingConcurrencyTest, IconsDroppedOnOtherThreadsAreReusedSafely) {
  constexpr int kCount = 48;
  const std::vector<std::string> want = freshModels(kCount, 64);
  auto config = DefaultGeneratorConfig();
  config.CacheSize = 4;
  auto g = NewGeneratorWithConfig(config);
  ASSERT_TRUE(g.has_value());

  constexpr int kThreads = 4;
  constexpr int kRounds = 4;
  // made[r][t]: the icons thread t kept in round r; in the next round its neighbour drops them
  // while the others are building, possibly in storage that such drops gave back.
  std::vector<std::vector<std::vector<IconPtr>>> made(kRounds,
                                                      std::vector<std::vector<IconPtr>>(kThreads));
  std::vector<int> mismatches(kThreads, 0);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t, round] {
        if (round > 0) made[round - 1][(t + 1) % kThreads].clear();
        for (int i = 0; i < kCount; ++i) {
          const int input = (i + 5 * t + round) % kCount;
          auto icon = (*g)->Generate(Context::Background(), hashOf(input), 64);
          if (!icon || ModelText(**icon) != want[input]) ++mismatches[t];
          if (icon && i % 2 == t % 2) made[round][t].push_back(*icon);
        }
      });
    }
    for (auto& th : threads) th.join();
  }
  std::vector<std::thread> readers;
  for (int t = 0; t < kThreads; ++t) {
    readers.emplace_back([&, t] {
      for (const IconPtr& icon : made[kRounds - 1][t]) {
        bool found = false;
        for (const std::string& w : want) found |= ModelText(*icon) == w;
        if (!found) ++mismatches[t];
      }
      made[kRounds - 1][t].clear();  // dropped on a thread that did not make them
    });
  }
  for (auto& th : readers) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace quiltmark::engine
