#pragma once
// A one-line progress display for long runs on a terminal. Many threads advance it at once;
// an advance is one atomic add, and only an occasional advance redraws the line (at most
// about 15 times a second, and always once at 100%), so the display never holds workers up.
// Closing it draws the true final state, so that its last frame agrees with the summary.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quiltmark::cli {

class ProgressBar {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kRedrawInterval = std::chrono::milliseconds(66);
  static constexpr int kWidth = 15;
  // The remaining time is shown only once the rate is measured over this long: the first
  // moments of a run (starting workers, the first flushes) say little about the rest.
  static constexpr Clock::duration kEtaAfter = std::chrono::seconds(3);

  // Draws the empty display at once. A negative `total` is not known: the display then counts
  // the steps done and failed. `now` is replaceable so that redraw throttling can be
  // exercised without waiting.
  ProgressBar(int64_t total, std::string description, std::FILE* out,
              std::function<Clock::time_point()> now = Clock::now);
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Advances by one step, a failed one if so; safe from any thread.
  void Add(bool failed = false);
  // Writes a whole line above the display (the display is redrawn beneath it), so that
  // messages of the workers do not end up in the middle of the bar.
  void PrintLine(std::string_view line);
  // Draws the display as it stands now (every step counted), ends its line and stops
  // redrawing, so that whatever is printed next (the summary, or the report of an interrupted
  // run) starts on a line of its own. Only the first call does anything.
  void Close();

  int64_t Current() const { return count_.load(std::memory_order_relaxed); }

 private:
  void drawLocked(int64_t n);

  const int64_t total_;
  const std::string description_;
  std::FILE* const out_;
  const std::function<Clock::time_point()> now_;
  const Clock::time_point start_;

  std::atomic<int64_t> count_{0};
  std::atomic<int64_t> failed_{0};
  std::atomic<Clock::rep> lastDraw_;  // time of the last redraw, in clock ticks
  std::mutex drawMu_;                 // serialises writes to out_
  bool finished_ = false;             // guarded by drawMu_: no more redraws
  bool closed_ = false;               // guarded by drawMu_: the line has been ended
};

// One frame of the display, without the leading carriage return: description, percentage,
// the bar, count over total, rate, and elapsed:remaining time ("?" for the remaining time
// until there is a step and ProgressBar::kEtaAfter has passed).
std::string renderProgressLine(std::string_view description, int64_t current, int64_t total,
                               std::chrono::nanoseconds elapsed);
// A frame when the total is not known: description, steps done and failed, rate, and elapsed
// time.
std::string renderOpenProgressLine(std::string_view description, int64_t current, int64_t failed,
                                   std::chrono::nanoseconds elapsed);

// Progress display of a batch run on standard error; a negative total is not known.
std::unique_ptr<ProgressBar> createProgressBar(int64_t total);

// Whether the stream refers to a terminal; no stream is no terminal.
bool isTTY(std::FILE* file);

}  // namespace quiltmark::cli
