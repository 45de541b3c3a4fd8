#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "renderer/png/png.hpp"

namespace quiltmark::renderer {
namespace {

// Renders share the scratch pools; a renderer per task must give the same bytes as alone.
std::vector<uint8_t> renderIcon(int64_t size, int variant) {
  PNGRenderer r(size);
  r.SetBackground(variant % 2 ? "#ffffff" : "#00000000", 1);
  r.BeginShape(variant % 3 ? "#336699" : "#aa2200c0");
  const double n = double(size);
  std::vector<Point> poly;
  for (int i = 0; i < 20 + variant; ++i) {  // longer than a pooled point list
    poly.push_back({n * (0.5 + 0.4 * ((i * 7 + variant) % 11) / 11.0), n * i / (20.0 + variant)});
  }
  r.AddPolygon(poly);
  r.AddCircle({n * 0.1, n * 0.2}, n * 0.5, variant % 4 == 0);
  r.AddPolygon(std::vector<Point>{{0, 0}, {n / 2, 0}, {n / 2, n / 3}, {0, n / 3}});
  auto png = r.ToPNG();
  EXPECT_TRUE(png.has_value());
  return png ? *png : std::vector<uint8_t>{};
}

TEST(PNGRendererConcurrencyTest, ParallelRendersMatchSerialOnes) {
  const int kThreads = 8, kRounds = 6;
  auto sizeOf = [](int t, int round) { return int64_t(5 + 13 * ((t + round) % 7)); };
  std::vector<std::vector<std::vector<uint8_t>>> want(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    for (int round = 0; round < kRounds; ++round)
      want[t].push_back(renderIcon(sizeOf(t, round), t));
  }
  std::vector<std::vector<std::vector<uint8_t>>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round)
        got[t].push_back(renderIcon(sizeOf(t, round), t));
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int round = 0; round < kRounds; ++round) {
      EXPECT_EQ(got[t][round], want[t][round]) << "thread " << t << " round " << round;
    }
  }
}

}  // namespace
}  // namespace quiltmark::renderer
