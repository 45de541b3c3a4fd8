#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "quiltmark/generator.hpp"

namespace quiltmark {
namespace {

struct Output {
  std::string svg;
  std::vector<uint8_t> png;
  std::vector<uint8_t> webp;
};

Output render(const Icon& icon) {
  auto svg = icon.ToSVG();
  auto png = icon.ToPNG();
  auto webp = icon.ToWebP();
  EXPECT_TRUE(svg.has_value());
  EXPECT_TRUE(png.has_value());
  EXPECT_TRUE(webp.has_value());
  return {svg.value_or(""), png.value_or(std::vector<uint8_t>{}),
          webp.value_or(std::vector<uint8_t>{})};
}

// Many threads share one generator with a small cache (so entries are evicted and rebuilt),
// asking for inputs several threads share and for inputs of their own, and rendering every
// format; every result must equal the one a lone thread gets.
TEST(LibraryConcurrencyTest, SharedGeneratorGivesTheSingleThreadedResults) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 3;
  constexpr int64_t kSize = 24;
  std::vector<std::string> shared;
  for (int i = 0; i < 6; ++i) shared.push_back("shared-" + std::to_string(i));
  auto ownInput = [](int t, int i) {
    return "thread-" + std::to_string(t) + "-" + std::to_string(i);
  };

  std::map<std::string, Output> want;
  {
    auto lone = NewGenerator();
    ASSERT_TRUE(lone.has_value());
    auto add = [&](const std::string& input) {
      auto icon = lone->Generate(Context::Background(), input, kSize);
      ASSERT_TRUE(icon.has_value()) << input << ": " << icon.error().Message();
      want[input] = render(*icon);
    };
    for (const auto& s : shared) add(s);
    for (int t = 0; t < kThreads; ++t) {
      for (int i = 0; i < kRounds; ++i) add(ownInput(t, i));
    }
  }

  auto g = NewGeneratorWithCacheSize(4);
  ASSERT_TRUE(g.has_value());
  std::atomic<int> mismatches{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        std::vector<std::string> inputs = {shared[(t + round) % shared.size()], ownInput(t, round),
                                           shared[round % shared.size()]};
        for (const auto& input : inputs) {
          auto icon = g->Generate(Context::Background(), input, kSize);
          if (!icon) {
            ++failures;
            continue;
          }
          const Output got = render(*icon);
          const Output& expected = want.at(input);
          if (got.svg != expected.svg || got.png != expected.png || got.webp != expected.webp) {
            ++mismatches;
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
  const auto [hits, misses] = g->GetCacheMetrics();
  // Every distinct input is built at least once; merged waiters count neither a hit nor a miss.
  EXPECT_GE(misses, static_cast<int64_t>(want.size()));
  EXPECT_LE(hits + misses, kThreads * kRounds * 3);
}

// One icon rendered by many threads at once: each call makes its own renderer.
TEST(LibraryConcurrencyTest, OneIconRenderedFromManyThreads) {
  auto g = NewGenerator();
  ASSERT_TRUE(g.has_value());
  auto icon = g->Generate(Context::Background(), "shared icon", 32);
  ASSERT_TRUE(icon.has_value());
  const Output want = render(*icon);

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 4; ++i) {
        const Output got = render(*icon);
        if (got.svg != want.svg || got.png != want.png) ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace quiltmark
