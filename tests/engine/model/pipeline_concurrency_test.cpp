/*
 * Checks that icon generation gives the same models under contention as on one thread, and that
 * the shared collector pool keeps its collectors apart. The first test records the text of 64
 * models serially, lets eight threads generate the same inputs in shifted orders, and compares
 * only after all have joined. The second takes collectors on the main thread, hands them back from
 * four others, then holds twenty at once and looks for a repeated address.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/hash.hpp"
#include "engine/model/config.hpp"
#include "engine/model/model_text.hpp"
#include "engine/model/pipeline.hpp"

namespace quiltmark::engine {
namespace {

// Many threads share the collector pool and one colour setting; every model comes out as
// it does on a single thread.
TEST(PipelineConcurrencyTest, ParallelGenerationsMatchSerialOnes) {
  const auto config = std::make_shared<const ColorConfig>(DefaultColorConfig());
  constexpr int kInputs = 64;
  std::vector<std::string> hashes;
  std::vector<std::string> serial;
  for (int i = 0; i < kInputs; ++i) {
    hashes.push_back(util::ComputeHash("user" + std::to_string(i)));
    auto icon = generateIcon(Context::Background(), config, hashes.back(), 40 + i);
    ASSERT_TRUE(icon.has_value());
    serial.push_back(ModelText(**icon));
  }
  constexpr int kThreads = 8;
  std::vector<std::vector<std::string>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends only to results[t], and the outer vector is not resized while they run.
    // t is captured by value because the loop goes on changing it.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        for (int k = 0; k < kInputs; ++k) {
          // The shift spreads the threads over different inputs: at k = 0, thread 1 starts at
          // input 7 and thread 2 at 14.
          const int i = (k + t * 7) % kInputs;
          auto icon = generateIcon(Context::Background(), config, hashes[i], 40 + i);
          // A failure is stored as its message, so it shows up as a mismatch with the error text
          // in it.
          results[t].push_back(icon ? ModelText(**icon) : icon.error().Message());
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(results[t].size(), 4u * kInputs);
    for (size_t n = 0; n < results[t].size(); ++n) {
      // Repeats the shift to find the input: for thread 7, n = 64 is k = 0 of the second round, so
      // i = 49.
      const int i = (static_cast<int>(n % kInputs) + t * 7) % kInputs;
      EXPECT_EQ(results[t][n], serial[i]) << "thread " << t << " input " << i;
    }
  }
}

// Collectors taken on one thread may be handed back on others, concurrently; the pool never
// hands one collector to two users.
TEST(PipelineConcurrencyTest, PoolAcrossThreads) {
  CollectorPool& pool = shapeCollectorPool();
  std::vector<std::unique_ptr<shapeCollector>> taken;
  for (int i = 0; i < 16; ++i) taken.push_back(pool.Get());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Thread t has slots 4t to 4t + 3 to itself.
      for (int i = t * 4; i < t * 4 + 4; ++i) {
        taken[i]->AddCircle({1, 1}, 1, false);
        pool.Put(std::move(taken[i]));
        pool.Put(pool.Get());
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<const shapeCollector*> distinct;
  std::vector<std::unique_ptr<shapeCollector>> again;
  // All twenty stay held, so an equal address can only mean that one collector was given out
  // twice.
  for (int i = 0; i < 20; ++i) {
    again.push_back(pool.Get());
    ASSERT_NE(again.back(), nullptr);
    distinct.insert(again.back().get());
  }
  EXPECT_EQ(distinct.size(), again.size());
  for (auto& c : again) pool.Put(std::move(c));
}

}  // namespace
}  // namespace quiltmark::engine
