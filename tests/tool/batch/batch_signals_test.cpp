/*
 * Raises real signals in the test process to check that SignalCancel turns them into a context
 * cancellation and restores the earlier handling when it ends. The watch lives in an inner scope,
 * so the checks after that scope see the state once it has stopped.
 */
#include "tool/batch/batch_signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

namespace quiltmark::cli {
namespace {

bool waitDone(const Context& ctx) {
  // Polls for about two seconds at most, since cancellation may arrive shortly after raise
  // returns.
  for (int i = 0; i < 2000 && !ctx.Done(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ctx.Done();
}

struct sigaction current(int sig) {
  struct sigaction sa {};
  ::sigaction(sig, nullptr, &sa);
  return sa;
}

TEST(SignalCancelConcurrencyTest, EachSignalCancelsAndThePreviousHandlingComesBack) {
  for (const int sig : {SIGINT, SIGTERM}) {
    const auto before = current(sig).sa_handler;
    const Context ctx = Context::WithCancel();
    {
      auto watch = SignalCancel::Start(ctx);
      ASSERT_TRUE(watch) << watch.error().Message();
      EXPECT_FALSE(ctx.Done());
      ASSERT_EQ(::raise(sig), 0);
      EXPECT_TRUE(waitDone(ctx)) << sig;
      // Under default handling this signal would end the test process.
      ASSERT_EQ(::raise(sig), 0);  // a second signal is absorbed as well
      EXPECT_EQ(ctx.Err()->Message(), "context canceled");
    }
    EXPECT_EQ(current(sig).sa_handler, before);
  }
}

TEST(SignalCancelConcurrencyTest, OnlyOneWatchAtATimeAndStoppingWithoutASignalIsQuiet) {
  const Context ctx = Context::WithCancel();
  {
    auto first = SignalCancel::Start(ctx);
    ASSERT_TRUE(first);
    auto second = SignalCancel::Start(Context::WithCancel());
    EXPECT_FALSE(second);
  }
  EXPECT_FALSE(ctx.Done());
  auto again = SignalCancel::Start(ctx);  // the slot is free once the first has ended
  EXPECT_TRUE(again);
}

}  // namespace
}  // namespace quiltmark::cli
