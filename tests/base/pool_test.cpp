#include "base/pool.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quiltmark::util {
namespace {

struct Scratch {
  int uses = 0;
};

TEST(PoolTest, LeasesReuseWhatWasGivenBackAndKeepAtMostTheBound) {
  static int made = 0;
  Pool<Scratch> pool(
      [] {
        ++made;
        return std::make_unique<Scratch>();
      },
      /*maxFree=*/2);
  {
    Pool<Scratch>::Lease lease(pool);
    lease->uses++;
  }
  {
    Pool<Scratch>::Lease lease(pool);  // the same object, as it was left
    EXPECT_EQ(lease->uses, 1);
  }
  EXPECT_EQ(made, 1);

  std::vector<std::unique_ptr<Scratch>> taken;
  for (int i = 0; i < 4; ++i) taken.push_back(pool.Get());
  EXPECT_EQ(made, 4);
  for (int i = 0; i < 4; ++i) taken[i]->uses = 10 + i;
  for (auto& s : taken) pool.Put(std::move(s));
  // Two of the four were kept; the next two Gets return them, the third makes a new one.
  auto a = pool.Get(), b = pool.Get(), c = pool.Get();
  EXPECT_GE(a->uses, 10);
  EXPECT_GE(b->uses, 10);
  EXPECT_NE(a->uses, b->uses);
  EXPECT_EQ(c->uses, 0);
  EXPECT_EQ(made, 5);
  pool.Put(nullptr);  // ignored
}

TEST(PoolTest, AThreadSlotHandsTheSameObjectBackOnItsThread) {
  Pool<Scratch, true> pool;
  Scratch* first = nullptr;
  {
    Pool<Scratch, true>::Lease lease(pool);
    first = &*lease;
  }
  Pool<Scratch, true>::Lease again(pool);
  EXPECT_EQ(&*again, first);
  Pool<Scratch, true>::Lease second(pool);  // the slot is taken: another object
  EXPECT_NE(&*second, first);
}

}  // namespace
}  // namespace quiltmark::util
