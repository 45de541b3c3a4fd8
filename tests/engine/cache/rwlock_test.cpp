#include "engine/cache/rwlock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace quiltmark::engine {
namespace {

// Writers keep two plain counters equal only while holding the lock exclusively; a reader that
// ever sees them differ, or a writer that finds anyone else inside, shows a broken exclusion.
TEST(RWLockConcurrencyTest, WritersExcludeEveryoneReadersShare) {
  RWLock lock;
  long a = 0, b = 0;
  std::atomic<int> writersInside{0};
  std::atomic<int> readersInside{0};
  std::atomic<bool> broken{false};

  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3000; ++i) {
        std::unique_lock guard(lock);
        if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0) broken = true;
        ++a;
        ++b;
        writersInside.fetch_sub(1);
      }
    });
  }
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3000; ++i) {
        std::shared_lock guard(lock);
        readersInside.fetch_add(1);
        if (writersInside.load() != 0 || a != b) broken = true;
        readersInside.fetch_sub(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(broken);
  EXPECT_EQ(a, 9000);
  EXPECT_EQ(b, 9000);
}

}  // namespace
}  // namespace quiltmark::engine
