/*
 * Pins down when Done and Err report a stopped context, for manual cancelling, deadlines and
 * caller-supplied conditions. Cancelling travels from a parent to its copies and children but not
 * back up, and Background ignores it.
 */
#include "quiltmark/context.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quiltmark {
namespace {

TEST(ContextTest, BackgroundNeverStops) {
  const Context ctx = Context::Background();
  ctx.Cancel();
  EXPECT_FALSE(ctx.Err().has_value());
}

TEST(ContextTest, CancelReachesCopiesAndChildren) {
  const Context parent = Context::WithCancel();
  const Context copy = parent;
  const Context child = Context::WithCancel(parent);
  EXPECT_FALSE(child.Err().has_value());
  parent.Cancel();
  for (const Context* c : {&parent, &copy, &child}) {
    auto err = c->Err();
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->Message(), "context canceled");
    EXPECT_TRUE(err->Is<ErrCanceled>());
  }
}

TEST(ContextTest, CancellingAChildLeavesTheParentRunning) {
  const Context parent = Context::WithCancel();
  const Context child = Context::WithCancel(parent);
  child.Cancel();
  EXPECT_TRUE(child.Done());
  EXPECT_FALSE(parent.Done());
}

TEST(ContextTest, DeadlinePassed) {
  // The deadline is the current instant, and the clock may not have moved on when Err looks, so a
  // deadline equal to now must count as passed.
  const Context ctx = Context::WithDeadline(Context::Background(), Context::Clock::now());
  auto err = ctx.Err();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Message(), "context deadline exceeded");
  EXPECT_TRUE(err->Is<ErrDeadlineExceeded>());
  EXPECT_FALSE(Context::WithTimeout(Context::Background(), std::chrono::hours(1)).Done());
}

TEST(ContextTest, StopConditionIsAskedOnEveryCheck) {
  // Two Done calls bring asks to 1 and 2, and Err brings it to 3, which stops the context. Caching
  // an answer or asking twice per check would break this count.
  int asks = 0;
  const Context ctx =
      Context::WithStopCondition(Context::Background(), [&asks] { return ++asks >= 3; });
  EXPECT_FALSE(ctx.Done());
  EXPECT_FALSE(ctx.Done());
  auto err = ctx.Err();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Message(), "context canceled");
}

TEST(ContextConcurrencyTest, CancelFromAnotherThread) {
  const Context ctx = Context::WithCancel();
  // The lambda holds its own copy, so the copies must share state; the join puts the cancel before
  // the check.
  std::thread t([ctx] { ctx.Cancel(); });
  t.join();
  EXPECT_TRUE(ctx.Done());
}

}  // namespace
}  // namespace quiltmark
