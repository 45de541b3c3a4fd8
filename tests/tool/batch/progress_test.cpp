#include "tool/batch/progress.hpp"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <thread>
#include <vector>

#include "tool/batch/captured_stream.hpp"

namespace quiltmark::cli {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The text without its terminal escapes (colour and clear-to-end-of-line).
std::string stripColour(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      i += 2;
      while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == ';')) ++i;
      continue;  // skips the final letter too
    }
    out += s[i];
  }
  return out;
}

TEST(ProgressLineTest, ShowsCountBarRateAndTimes) {
  struct Case {
    int64_t current, total;
    std::chrono::nanoseconds elapsed;
    std::string want;  // colour markup removed
  };
  const std::vector<Case> cases = {
      {0, 100, seconds(0),
       "Processing identicons...   0% [               ] (0/100, 0 it/s) [0s:?]"},
      // The remaining time waits for three seconds of rate; a finished run needs none.
      {1, 15, seconds(1), "Processing identicons...   6% [>              ] (1/15, 1 it/s) [1s:?]"},
      {42, 100, milliseconds(2999),
       "Processing identicons...  42% [=====>         ] (42/100, 14 it/s) [2s:?]"},
      {15, 15, seconds(1),
       "Processing identicons... 100% [===============] (15/15, 15 it/s) [1s:0s]"},
      {0, 15, seconds(4), "Processing identicons...   0% [               ] (0/15, 0 it/s) [4s:?]"},
      {1, 15, seconds(3),
       "Processing identicons...   6% [>              ] (1/15, 0 it/s) [3s:42s]"},
      {42, 100, seconds(6),
       "Processing identicons...  42% [=====>         ] (42/100, 7 it/s) [6s:8s]"},
      {99, 100, seconds(99),
       "Processing identicons...  99% [=============> ] (99/100, 1 it/s) [1m39s:1s]"},
      {100, 100, seconds(3725),
       "Processing identicons... 100% [===============] (100/100, 0 it/s) [1h02m05s:0s]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        stripColour(renderProgressLine("Processing identicons...", c.current, c.total, c.elapsed)),
        c.want);
  }
}

TEST(ProgressLineTest, WithoutATotalCountsDoneAndFailed) {
  EXPECT_EQ(renderOpenProgressLine("Processing identicons...", 1500, 3, std::chrono::seconds(75)),
            "Processing identicons... 1500 done, 3 failed (20 it/s) [1m15s]");
}

TEST(ProgressLineTest, DrawsFilledCellsAndHeadInGreen) {
  const std::string line = renderProgressLine("d", 2, 15, seconds(1));
  EXPECT_NE(line.find("[\x1b[32m=\x1b[0m\x1b[32m>\x1b[0m             ]"), std::string::npos)
      << line;
}

// A clock the test moves by hand, so that throttling is exercised without waiting.
struct ManualClock {
  std::atomic<int64_t> ms{0};
  std::function<ProgressBar::Clock::time_point()> fn() {
    return [this] { return ProgressBar::Clock::time_point(milliseconds(ms.load())); };
  }
};

struct Captured : CapturedStream {
  // The frames drawn, colour removed, in order.
  std::vector<std::string> frames() {
    std::vector<std::string> out;
    const std::string all = stripColour(text());
    size_t pos = 0;
    while ((pos = all.find('\r', pos)) != std::string::npos) {
      const size_t next = all.find_first_of("\r\n", pos + 1);
      out.push_back(all.substr(pos + 1, next == std::string::npos ? next : next - pos - 1));
      pos = pos + 1;
    }
    return out;
  }
};

TEST(ProgressBarTest, RedrawsOnlyWhenDueAndAlwaysAtTheEnd) {
  ManualClock clock;
  Captured out;
  ProgressBar bar(10, "p", out.f, clock.fn());
  for (int i = 0; i < 4; ++i) bar.Add();  // no time has passed: no redraw
  clock.ms = 70;
  bar.Add();  // due
  bar.Add();  // just drawn
  clock.ms = 100;
  bar.Add();  // only 30 ms later
  bar.Add();
  bar.Add();
  bar.Add();  // 10 of 10: drawn regardless of time
  const auto frames = out.frames();
  ASSERT_EQ(frames.size(), 3u) << out.text();
  EXPECT_NE(frames[0].find("(0/10"), std::string::npos) << frames[0];
  EXPECT_NE(frames[1].find("(5/10"), std::string::npos) << frames[1];
  EXPECT_NE(frames[2].find("100% [===============] (10/10"), std::string::npos) << frames[2];
  EXPECT_EQ(out.text().find('\n'), std::string::npos);  // the caller ends the line
}

TEST(ProgressBarTest, PrintLineGoesAboveTheBar) {
  ManualClock clock;
  Captured out;
  ProgressBar bar(3, "p", out.f, clock.fn());
  bar.Add();
  bar.PrintLine("Worker 0 failed\n");
  const std::string text = stripColour(out.text());
  // The bar's line is cleared, the message gets a line of its own, the bar comes back below.
  const size_t msg = text.find("\rWorker 0 failed\n\rp ");
  ASSERT_NE(msg, std::string::npos) << text;
  EXPECT_NE(text.find("(1/3", msg), std::string::npos) << text;
}

TEST(ProgressBarTest, CloseEndsTheLineOnceAndStopsRedrawing) {
  ManualClock clock;
  Captured out;
  ProgressBar bar(3, "p", out.f, clock.fn());
  bar.Close();
  bar.Close();
  bar.Add();
  bar.Add();
  bar.Add();  // would be the final frame
  const std::string text = out.text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_EQ(text.back(), '\n');
}

TEST(ProgressBarTest, HoldsTheRemainingTimeUntilItHasThreeSecondsOfRate) {
  ManualClock clock;
  Captured out;
  ProgressBar bar(100, "p", out.f, clock.fn());
  // A slow start, as while the first files wait for their flush: a bare estimate would be
  // hours.
  clock.ms = 70;
  bar.Add();
  clock.ms = 2990;
  for (int i = 0; i < 9; ++i) bar.Add();
  clock.ms = 3100;
  for (int i = 0; i < 40; ++i) bar.Add();
  const auto frames = out.frames();
  ASSERT_EQ(frames.size(), 4u) << out.text();
  EXPECT_TRUE(frames[1].ends_with("(1/100, 14 it/s) [0s:?]")) << frames[1];
  EXPECT_TRUE(frames[2].ends_with("(2/100, 1 it/s) [2s:?]")) << frames[2];
  EXPECT_TRUE(frames[3].ends_with("(11/100, 4 it/s) [3s:25s]")) << frames[3];
}

TEST(ProgressBarTest, CloseDrawsTheTrueFinalStateWithOrWithoutATotal) {
  struct Case {
    int64_t total;
    std::string last;  // the end of the final frame
  };
  // Seven steps, two of them failed, all within one redraw interval: none is drawn as it
  // comes, and a run that ends there (interrupted, or halted) has not reached its total.
  const Case cases[] = {
      {10, "(7/10, 70 it/s) [0s:?]"},
      {-1, "7 done, 2 failed (70 it/s) [0s]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    ManualClock clock;
    Captured out;
    ProgressBar bar(c.total, "p", out.f, clock.fn());
    for (int i = 0; i < 7; ++i) bar.Add(i % 3 == 0 && i > 0);
    clock.ms = 100;
    bar.Close();
    bar.Close();
    const auto frames = out.frames();
    ASSERT_EQ(frames.size(), 2u) << out.text();
    EXPECT_TRUE(frames.back().ends_with(c.last)) << frames.back();
    const std::string text = out.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_EQ(text.back(), '\n');
  }
}

TEST(ProgressBarConcurrencyTest, CountsEveryStepFromManyThreads) {
  Captured out;
  constexpr int kThreads = 8, kSteps = 500;
  ProgressBar bar(kThreads * kSteps, "p", out.f);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kSteps; ++i) bar.Add();
      });
    }
  }
  EXPECT_EQ(bar.Current(), kThreads * kSteps);
  const auto frames = out.frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_NE(frames.back().find("(4000/4000"), std::string::npos) << frames.back();
  // Frames never go backwards.
  int64_t last = -1;
  for (const auto& f : frames) {
    const size_t open = f.find("] (");
    ASSERT_NE(open, std::string::npos) << f;
    const int64_t n = std::stoll(f.substr(open + 3));
    EXPECT_GE(n, last) << f;
    last = n;
  }
}

TEST(IsTTYTest, TellsTerminalsFromFiles) {
  EXPECT_FALSE(isTTY(nullptr));
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(isTTY(file));
  std::fclose(file);

  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::FILE* term = fdopen(slave, "w");
  ASSERT_NE(term, nullptr);
  EXPECT_TRUE(isTTY(term));
  std::fclose(term);
  ::close(master);
}

}  // namespace
}  // namespace quiltmark::cli
