/*
 * Drives the icon generator through its public calls and checks what comes back: icons, exact
 * error texts, and the cache's size and hit/miss counts. A request passes the checks of its hash
 * and size, then the context check, then the cache, and only a miss leads to a build; the tests
 * pin that order by giving requests that are wrong in two ways at once. Icons are compared by
 * pointer, since the same pointer is what proves that an icon was reused and not built again. The
 * two threaded tests at the end use stop conditions as hooks: counting how often a context is
 * asked tells them whether a caller is still before the build or already inside it.
 */
#include "engine/cache/generator.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/hash.hpp"

namespace quiltmark::engine {
namespace {

// Forty hex digits. The first five, "3f2c8", also decide the last row of ComplexityScores, so a
// change here changes the score expected there.
const std::string kHash = "3f2c8a91d04b7e65f1a2c3d4e5f60718293a4b5c";

// The default maxIconSize of 0 selects the built-in limit of 4096, as SizeLimitFromConfiguration
// shows. A failure is reported with EXPECT because the fatal ASSERT macros need a function
// returning void.
std::unique_ptr<Generator> Make(int64_t cacheSize = 10, int64_t maxIconSize = 0) {
  GeneratorConfig cfg = DefaultGeneratorConfig();
  cfg.CacheSize = cacheSize;
  cfg.MaxIconSize = maxIconSize;
  auto g = NewGeneratorWithConfig(cfg);
  EXPECT_TRUE(g) << g.error().Message();
  return std::move(*g);
}

TEST(GeneratorTest, DefaultsAndConstruction) {
  GeneratorConfig d = DefaultGeneratorConfig();
  EXPECT_EQ(d.CacheSize, 1000);
  EXPECT_EQ(d.MaxComplexity, 0);
  EXPECT_EQ(d.MaxIconSize, 0);
  EXPECT_EQ(d.ColorConfig.ColorSaturation, DefaultColorConfig().ColorSaturation);

  auto g = NewDefaultGenerator();
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)->GetCacheCapacity(), 1000);
  EXPECT_EQ((*g)->GetCacheSize(), 0);
  EXPECT_EQ((*g)->GetCacheMetrics(), std::make_pair(int64_t{0}, int64_t{0}));

  // Zero is refused like a negative capacity: it does not mean "no cache" or "use the default".
  for (int64_t bad : {0, -5}) {
    GeneratorConfig cfg;
    cfg.CacheSize = bad;
    auto failed = NewGeneratorWithConfig(cfg);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Message(),
              "quiltmark: engine: cache initialization failed: invalid cache size: " +
                  std::to_string(bad));
  }
}

TEST(GeneratorTest, ColourSettingsAreNormalisedAndSharedWithIcons) {
  GeneratorConfig cfg;
  cfg.ColorConfig.ColorSaturation = 1.7;
  // The bounds are given in reverse on purpose: normalising must swap them to 0.1 and 0.9, not
  // clamp them.
  cfg.ColorConfig.ColorLightness = {0.9, 0.1};
  cfg.ColorConfig.IconPadding = -0.2;
  auto g = NewGeneratorWithConfig(cfg);
  ASSERT_TRUE(g);
  const ColorConfig& norm = (*g)->Config().ColorConfig;
  EXPECT_EQ(norm.ColorSaturation, 1);
  EXPECT_EQ(norm.ColorLightness.Min, 0.1);
  EXPECT_EQ(norm.ColorLightness.Max, 0.9);
  EXPECT_EQ(norm.IconPadding, 0);
  EXPECT_EQ(cfg.ColorConfig.ColorSaturation, 1.7);  // the caller's record is untouched

  auto a = (*g)->Generate(Context::Background(), kHash, 64);
  auto b = (*g)->Generate(Context::Background(), util::ComputeHash("other"), 64);
  ASSERT_TRUE(a && b);
  ASSERT_NE((*a)->Config, nullptr);
  // Compares addresses, not contents: icons of different hashes point to one shared configuration
  // record.
  EXPECT_EQ((*a)->Config, (*b)->Config);
  EXPECT_EQ((*a)->Config->ColorSaturation, 1);
}

TEST(GeneratorTest, RequestChecksInOrder) {
  const std::string prefix = "quiltmark: engine: generation failed: ";
  auto g = Make();
  struct Case {
    std::string hash;
    double size;
    std::string want;
  };
  // Where a row has several faults, the message shows which check runs first: empty hash, then a
  // size that is not positive and finite, then the size limit, then the hash format. For example,
  // "nothex" with 4097 reports the size, though the hash is bad too. The last two rows fail
  // separately on length (10 digits) and on a character that is not hex (g).
  const std::vector<Case> cases = {
      {"", -1, prefix + "hash cannot be empty"},
      {"", 64, prefix + "hash cannot be empty"},
      {kHash, 0, prefix + "invalid size: 0.000000"},
      {"nothex", -1, prefix + "invalid size: -1.000000"},
      {"nothex", std::numeric_limits<double>::quiet_NaN(), prefix + "invalid size: NaN"},
      {"nothex", std::numeric_limits<double>::infinity(), prefix + "invalid size: +Inf"},
      {"nothex", 4097, prefix + "icon size 4097 exceeds maximum allowed size 4096"},
      {"0123456789", 64, prefix + "invalid hash format: 0123456789"},
      {"0123456789g", 64, prefix + "invalid hash format: 0123456789g"},
  };
  for (const auto& c : cases) {
    auto got = g->Generate(Context::Background(), c.hash, c.size);
    ASSERT_FALSE(got) << c.hash << " " << c.size;
    EXPECT_EQ(got.error().Message(), c.want);
  }
  // Refused requests never reach the cache, so they count neither as hits nor as misses.
  EXPECT_EQ(g->GetCacheMetrics(), std::make_pair(int64_t{0}, int64_t{0}));
  EXPECT_EQ(g->GetCacheSize(), 0);
  // The shortest usable hash is 11 digits.
  EXPECT_TRUE(g->Generate(Context::Background(), "0123456789a", 64));
}

TEST(GeneratorTest, SizeLimitFromConfiguration) {
  struct Case {
    int64_t maxIconSize;
    double pass;
    double fail;  // 0: nothing fails
    std::string message;
  };
  const std::string prefix = "quiltmark: engine: generation failed: ";
  // The size is cut to a whole number before it is compared: 4096.9 counts as 4096 and passes,
  // 512.99 as 512, and 4097.5 is reported as 4097. Limits 0 and -2 both fall back to 4096, while
  // -1 lifts that limit, so 5000 passes.
  const std::vector<Case> cases = {
      {0, 4096.9, 4097, prefix + "icon size 4097 exceeds maximum allowed size 4096"},
      {-2, 4096, 4097.5, prefix + "icon size 4097 exceeds maximum allowed size 4096"},
      {512, 512.99, 513, prefix + "icon size 513 exceeds maximum allowed size 512"},
      {-1, 5000, 0, ""},
  };
  for (const auto& c : cases) {
    auto g = Make(10, c.maxIconSize);
    auto ok = g->Generate(Context::Background(), kHash, c.pass);
    EXPECT_TRUE(ok) << c.maxIconSize << ": " << (ok ? "" : ok.error().Message());
    if (c.fail > 0) {
      auto bad = g->Generate(Context::Background(), kHash, c.fail);
      ASSERT_FALSE(bad) << c.maxIconSize;
      EXPECT_EQ(bad.error().Message(), c.message);
    }
  }
}

TEST(GeneratorTest, SizesBeyondTheIntegerRangeCountAsTooLarge) {
  auto limited = Make(10, 512);
  // 1e300 does not fit in int64_t, and a plain cast of such a value is undefined in C++. The
  // expected message shows the size held at the largest int64_t instead, which still exceeds the
  // limit.
  auto bad = limited->Generate(Context::Background(), kHash, 1e300);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(),
            "quiltmark: engine: generation failed: icon size 9223372036854775807 exceeds maximum "
            "allowed size 512");
}

TEST(GeneratorTest, CachesHitsAndMisses) {
  auto g = Make();
  auto first = g->Generate(Context::Background(), kHash, 64);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)->Hash, kHash);
  EXPECT_EQ((*first)->Size, 64);
  // The pair is hits first, then misses.
  EXPECT_EQ(g->GetCacheMetrics(), std::make_pair(int64_t{0}, int64_t{1}));

  auto second = g->Generate(Context::Background(), kHash, 64);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->get(), first->get());
  EXPECT_EQ(g->GetCacheMetrics(), std::make_pair(int64_t{1}, int64_t{1}));

  // A size that prints alike to one decimal shares the key, and so the icon made first.
  auto alike = g->Generate(Context::Background(), kHash, 64.04);
  ASSERT_TRUE(alike);
  EXPECT_EQ(alike->get(), first->get());
  EXPECT_EQ((*alike)->Size, 64);
  EXPECT_EQ(g->GetCacheMetrics(), std::make_pair(int64_t{2}, int64_t{1}));

  // 64.06 prints as 64.1, so it gets a key of its own. The icon still keeps the exact size asked
  // for, not the rounded one.
  auto different = g->Generate(Context::Background(), kHash, 64.06);
  ASSERT_TRUE(different);
  EXPECT_NE(different->get(), first->get());
  EXPECT_EQ((*different)->Size, 64.06);
  EXPECT_EQ(g->GetCacheMetrics(), std::make_pair(int64_t{2}, int64_t{2}));
  EXPECT_EQ(g->GetCacheSize(), 2);

  // Clearing empties the cache but keeps the counts.
  g->ClearCache();
  EXPECT_EQ(g->GetCacheSize(), 0);
  EXPECT_EQ(g->GetCacheMetrics(), std::make_pair(int64_t{2}, int64_t{2}));
  auto rebuilt = g->Generate(Context::Background(), kHash, 64);
  ASSERT_TRUE(rebuilt);
  // The old icon is still held by first, so its address cannot have been reused and a different
  // pointer really means a new build.
  EXPECT_NE(rebuilt->get(), first->get());
  EXPECT_EQ(g->GetCacheMetrics(), std::make_pair(int64_t{2}, int64_t{3}));
}

TEST(GeneratorTest, CapacityOneEvictsThePreviousIcon) {
  auto g = Make(1);
  const std::string other = util::ComputeHash("other");
  auto a = g->Generate(Context::Background(), kHash, 64);
  auto b = g->Generate(Context::Background(), other, 64);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(g->GetCacheSize(), 1);
  auto again = g->Generate(Context::Background(), kHash, 64);
  ASSERT_TRUE(again);
  EXPECT_NE(again->get(), a->get());
  // Three misses: kHash, then other, which pushes kHash out, then kHash again, which pushes other
  // out.
  EXPECT_EQ(g->GetCacheMetrics(), std::make_pair(int64_t{0}, int64_t{3}));
  auto bAgain = g->Generate(Context::Background(), other, 64);  // evicted in turn
  ASSERT_TRUE(bAgain);
  EXPECT_NE(bAgain->get(), b->get());
}

TEST(GeneratorTest, CancelledContextStopsBeforeGenerating) {
  auto g = Make();
  Context ctx = Context::WithCancel();
  ctx.Cancel();
  auto got = g->Generate(ctx, kHash, 64);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "context canceled");
  EXPECT_TRUE(got.error().Is<ErrCanceled>());
  // A cancelled request stops before the look-up is counted, so both counts stay at zero.
  EXPECT_EQ(g->GetCacheMetrics(), std::make_pair(int64_t{0}, int64_t{0}));
  EXPECT_EQ(g->GetCacheSize(), 0);
  // The checks of the request come first.
  auto empty = g->Generate(ctx, "", 64);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "quiltmark: engine: generation failed: hash cannot be empty");
  // A cached icon is not served to a cancelled caller either.
  ASSERT_TRUE(g->Generate(Context::Background(), kHash, 64));
  auto cached = g->Generate(ctx, kHash, 64);
  ASSERT_FALSE(cached);
  EXPECT_EQ(cached.error().Message(), "context canceled");
}

TEST(GeneratorTest, ComplexityScores) {
  auto g = Make();
  struct Case {
    std::string hash;
    // The products in the table stand in the order side, corner, centre: 8 times the side shape's
    // score plus 4 times each of the others. For "08303", side 3 scores 5, corner 3 scores 5 and
    // centre 8 scores 11, giving 40 + 20 + 44 = 104. Digit positions count from 0.
    int64_t want;
  };
  // Digit 1 chooses the centre shape, digit 2 the side shape and digit 4 the corner shape.
  const std::vector<Case> cases = {
      {"01000", 8 * 3 + 4 * 3 + 4 * 3},   // least: 48
      {"08303", 8 * 5 + 4 * 5 + 4 * 11},  // most: 104
      {"0fbff", 8 * 5 + 4 * 5 + 4 * 3},   // 15 % 14 = 1; 11 % 4 = 3
      {"03e0a", 8 * 4 + 4 * 4 + 4 * 8},   // centre 3 scores 8; 14 % 4 = 2; 10 % 4 = 2
      {"0d2x6", 8 * 4 + 4 * 4 + 4 * 5},   // other digits are not read
      {kHash, 8 * 4 + 4 * 3 + 4 * 3},     // "3f2c8": centre 15 % 14 = 1, side 2, corner 8
  };
  for (const auto& c : cases) {
    auto got = g->CalculateComplexity(c.hash);
    ASSERT_TRUE(got) << c.hash;
    EXPECT_EQ(*got, c.want) << c.hash;
  }
}

TEST(GeneratorTest, ComplexityOfShortHashes) {
  auto g = Make();
  struct Case {
    std::string hash, prefix;
  };
  // The rows fix the parsing order: side (digit 2), corner (digit 4), centre (digit 1). An empty
  // hash therefore complains about the side shape. A hash long enough for the corner digit has a
  // centre digit too, so the centre can fail only on a bad character, as in "0g000".
  const std::vector<Case> cases = {
      {"", "failed to parse side shape index: "},
      {"0", "failed to parse side shape index: "},
      {"01", "failed to parse side shape index: "},
      {"012", "failed to parse corner shape index: "},
      {"0123", "failed to parse corner shape index: "},
      {"01g00", "failed to parse side shape index: "},
      {"0g000", "failed to parse center shape index: "},
  };
  for (const auto& c : cases) {
    auto got = g->CalculateComplexity(c.hash);
    ASSERT_FALSE(got) << c.hash;
    const Error* cause = got.error().Unwrap();
    ASSERT_NE(cause, nullptr) << c.hash;
    EXPECT_EQ(got.error().Message(), c.prefix + cause->Message());
  }
}

// Many callers of one new key at once: the icon is built once and everyone gets it. The
// builder's context holds the build for a moment (its second ask comes from inside the
// build) so that the others really arrive while it is in progress.
TEST(GeneratorConcurrencyTest, OneNewKeyIsBuiltOnceForAllCallers) {
  auto g = Make();
  constexpr int kThreads = 12;
  std::atomic<int> ready{0};
  std::atomic<bool> start{false};
  // Each thread writes only its own slot and the slots are read after the joins, so no lock is
  // needed. A failed call leaves its slot null, which the comparison with got[0] then catches.
  std::vector<IconPtr> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // One counter per caller, held by shared pointer so that copies of the stop condition go on
      // counting together.
      auto asks = std::make_shared<std::atomic<int>>(0);
      Context ctx = Context::WithStopCondition(Context::Background(), [asks] {
        if (++*asks == 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return false;
      });
      ready++;
      while (!start) std::this_thread::yield();
      auto icon = g->Generate(ctx, kHash, 128);
      if (icon) got[i] = *icon;
    });
  }
  while (ready < kThreads) std::this_thread::yield();
  // Released only once every thread is ready, so that the calls overlap as closely as possible.
  start = true;
  for (auto& t : threads) t.join();

  ASSERT_NE(got[0], nullptr);
  for (const auto& icon : got) EXPECT_EQ(icon, got[0]);
  auto [hits, misses] = g->GetCacheMetrics();
  EXPECT_EQ(misses, 1);
  EXPECT_LE(hits, kThreads - 1);  // waiters count nothing; late arrivals count a hit
  EXPECT_EQ(g->GetCacheSize(), 1);
}

// The first caller's context governs the build: its cancellation reaches every waiter, even
// though their own contexts are live, and nothing is cached or counted.
TEST(GeneratorConcurrencyTest, FirstCallersCancellationReachesWaiters) {
  auto g = Make();
  constexpr int kWaiters = 4;
  std::atomic<bool> building{false};
  // The first caller's build waits until this reaches kWaiters. A waiter that returned before its
  // context was asked would leave the test hanging, not failing.
  std::atomic<int> waitersPast{0};
  std::atomic<bool> waiterBuilt{false};

  auto firstAsks = std::make_shared<std::atomic<int>>(0);
  Context firstCtx = Context::WithStopCondition(Context::Background(), [&, firstAsks] {
    // This relies on exactly one ask before the build. With a second one there, building would be
    // set too early and a waiter could become the builder.
    if (++*firstAsks == 1) return false;  // the generator's own check before the build
    building = true;
    while (waitersPast < kWaiters) std::this_thread::yield();
    // Let the waiters get from their context check into the merged call.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return true;
  });

  // A placeholder that the starter thread overwrites; it is read only after that thread is joined.
  Result<IconPtr> first = Fail(Error("not run"));
  std::thread starter([&] { first = g->Generate(firstCtx, kHash, 96); });
  while (!building) std::this_thread::yield();

  std::vector<std::string> messages(kWaiters);
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] {
      auto asks = std::make_shared<std::atomic<int>>(0);
      Context ctx = Context::WithStopCondition(Context::Background(), [&, asks] {
        if (++*asks == 1) {
          waitersPast++;
        } else {
          waiterBuilt = true;  // asked again: this caller ran a build of its own
        }
        // A waiter's own context never reports a stop, so a "context canceled" it receives can
        // only come from the first caller's build.
        return false;
      });
      auto got = g->Generate(ctx, kHash, 96);
      messages[i] = got ? "icon" : got.error().Message();
    });
  }
  starter.join();
  for (auto& t : waiters) t.join();

  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().Message(), "context canceled");
  EXPECT_FALSE(waiterBuilt);
  for (const auto& m : messages) EXPECT_EQ(m, "context canceled");
  EXPECT_EQ(g->GetCacheMetrics(), std::make_pair(int64_t{0}, int64_t{0}));
  EXPECT_EQ(g->GetCacheSize(), 0);

  // A later request tries again and succeeds.
  EXPECT_TRUE(g->Generate(Context::Background(), kHash, 96));
  // The single miss belongs to this request; the cancelled build added nothing.
  EXPECT_EQ(g->GetCacheMetrics(), std::make_pair(int64_t{0}, int64_t{1}));
}

}  // namespace
}  // namespace quiltmark::engine
