// What the public API promises beyond making icons: a moved-from generator fails instead of
// crashing, and an icon tells what it was made of.
#include <gtest/gtest.h>

#include <utility>

#include "base/hash.hpp"
#include "quiltmark/quiltmark.hpp"

namespace quiltmark {
namespace {

TEST(LibraryApiTest, AMovedFromGeneratorFailsClearly) {
  auto g = NewGeneratorWithCacheSize(10);
  ASSERT_TRUE(g);
  Generator moved = std::move(*g);
  auto icon = g->Generate(Context::Background(), "alice", 64);  // NOLINT(bugprone-use-after-move)
  ASSERT_FALSE(icon);
  EXPECT_EQ(icon.error().Message(), "quiltmark: generator is empty: it was moved from");
  EXPECT_EQ(g->GetCacheMetrics(), (std::pair<int64_t, int64_t>{0, 0}));
  EXPECT_TRUE(moved.Generate(Context::Background(), "alice", 64));
}

TEST(LibraryApiTest, AnIconTellsItsHashAndSize) {
  auto g = NewGeneratorWithCacheSize(10);
  ASSERT_TRUE(g);
  for (const int64_t size : {1, 64, 4096}) {
    auto icon = g->Generate(Context::Background(), "alice@example.com", size);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->Hash(), util::ComputeHash("alice@example.com"));
    EXPECT_EQ(icon->Size(), size);
  }
  EXPECT_EQ(Icon().Hash(), "");
  EXPECT_EQ(Icon().Size(), 0);
}

}  // namespace
}  // namespace quiltmark
