#include "engine/cache/singleflight.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quiltmark/errors.hpp"

namespace quiltmark::engine {
namespace {

using Value = Result<std::shared_ptr<int>>;

TEST(SingleFlightTest, SequentialCallsEachRunTheWork) {
  SingleFlight<Value> sf;
  int runs = 0;
  auto work = [&]() -> Value { return std::make_shared<int>(++runs); };
  auto a = sf.Do("k", work);
  auto b = sf.Do("k", work);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(**a, 1);
  EXPECT_EQ(**b, 2);  // the key was forgotten once the first call finished

  auto failed = sf.Do("k", []() -> Value { return Fail(Error("boom")); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "boom");
  auto after = sf.Do("k", work);  // a failure is not kept either
  ASSERT_TRUE(after);
  EXPECT_EQ(**after, 3);
}

TEST(SingleFlightTest, ThrowingWorkReleasesTheKey) {
  SingleFlight<Value> sf;
  EXPECT_THROW(sf.Do("k", []() -> Value { throw std::runtime_error("x"); }), std::runtime_error);
  auto again = sf.Do("k", [] { return Value(std::make_shared<int>(1)); });
  ASSERT_TRUE(again);
  EXPECT_EQ(**again, 1);
}

// Work may itself go through the suppressor for another key: each running call is kept
// apart, and both keys are forgotten afterwards.
TEST(SingleFlightTest, WorkMayCallForAnotherKey) {
  SingleFlight<Value> sf;
  int innerRuns = 0;
  const auto nested = [&]() -> Value {
    auto inner = sf.Do("b", [&]() -> Value { return std::make_shared<int>(++innerRuns); });
    return std::make_shared<int>(**inner + 10);
  };
  auto outer = sf.Do("a", nested);
  ASSERT_TRUE(outer);
  EXPECT_EQ(**outer, 11);
  auto again = sf.Do("a", nested);
  ASSERT_TRUE(again);
  EXPECT_EQ(**again, 12);  // both keys ran afresh
}

// The first call holds its work open until the others have started; callers of the same key
// must share its single result, a caller of another key must not wait for it.
TEST(SingleFlightConcurrencyTest, SameKeyWaitsAndSharesOtherKeysProceed) {
  SingleFlight<Value> sf;
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> runs{0};

  auto slowWork = [&]() -> Value {
    runs++;
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
    return std::make_shared<int>(7);
  };

  std::shared_ptr<int> first;
  std::thread starter([&] { first = sf.Do("k", slowWork).value(); });
  while (runs.load() == 0) std::this_thread::yield();  // the first call's work is running

  constexpr int kWaiters = 6;
  std::vector<std::shared_ptr<int>> got(kWaiters);
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] { got[i] = sf.Do("k", slowWork).value(); });
  }
  // Another key is not held up by the pending one.
  auto other = sf.Do("other", [] { return Value(std::make_shared<int>(8)); });
  ASSERT_TRUE(other);
  EXPECT_EQ(**other, 8);

  // Give the waiters time to join the pending call; a late one would run the work again and
  // be caught by the run count below.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  starter.join();
  for (auto& t : waiters) t.join();

  EXPECT_EQ(runs.load(), 1);
  ASSERT_NE(first, nullptr);
  for (const auto& p : got) EXPECT_EQ(p, first);
}

TEST(SingleFlightConcurrencyTest, WaitersReceiveTheSameError) {
  SingleFlight<Value> sf;
  std::atomic<bool> go{false};
  std::atomic<int> runs{0};
  auto failing = [&]() -> Value {
    runs++;
    while (!go) std::this_thread::yield();
    return Fail(Error("work failed"));
  };
  std::vector<std::string> messages(4);
  std::vector<std::thread> threads;
  threads.emplace_back([&] { messages[0] = sf.Do("k", failing).error().Message(); });
  while (runs.load() == 0) std::this_thread::yield();  // the first call's work is running
  for (int i = 1; i < 4; ++i) {
    threads.emplace_back([&, i] { messages[i] = sf.Do("k", failing).error().Message(); });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 1);
  for (const auto& m : messages) EXPECT_EQ(m, "work failed");
}

// Call records are reused by their threads once nobody waits on them; under a storm of
// rounds on a few keys, some joined and some not, every caller still gets its own key's
// result.
TEST(SingleFlightConcurrencyTest, EveryCallerGetsItsOwnKeysResult) {
  SingleFlight<Value> sf;
  const std::vector<std::string> keys = {"a", "b", "c", "d"};
  std::atomic<bool> wrong{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1500; ++i) {
        const int k = (i + t) % 4;
        auto got = sf.Do(keys[k], [&] { return Value(std::make_shared<int>(k)); });
        if (!got || **got != k) wrong = true;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(wrong);
}

}  // namespace
}  // namespace quiltmark::engine
