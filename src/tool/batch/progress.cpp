/*
 * Formats and draws a progress line that is rewritten in place. Two functions build a frame from
 * counts and elapsed time; ProgressBar keeps the counts in atomics, and drawLocked picks the
 * function by whether the total is known. Add redraws at intervals, PrintLine puts a message where
 * the line was and draws the line again below it, and Close draws the last frame and ends the
 * line. Writes to the stream happen under drawMu_, so frames and messages do not mix.
 */
#include "tool/batch/progress.hpp"

#include <unistd.h>

#include <cinttypes>

namespace quiltmark::cli {
namespace {

constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kClearToEnd = "\x1b[K";

// Whole seconds, cut off and not rounded: 3725 s gives "1h02m05s", 65.9 s gives "1m05s".
void appendDuration(std::string& out, std::chrono::nanoseconds d) {
  const int64_t total = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  const int64_t h = total / 3600, m = total / 60 % 60, s = total % 60;
  char buf[48];
  if (h > 0) {
    std::snprintf(buf, sizeof buf, "%" PRId64 "h%02" PRId64 "m%02" PRId64 "s", h, m, s);
  } else if (m > 0) {
    std::snprintf(buf, sizeof buf, "%" PRId64 "m%02" PRId64 "s", m, s);
  } else {
    std::snprintf(buf, sizeof buf, "%" PRId64 "s", s);
  }
  out += buf;
}

}  // namespace

std::string renderProgressLine(std::string_view description, int64_t current, int64_t total,
                               std::chrono::nanoseconds elapsed) {
  if (total < 0) total = 0;
  if (current < 0) current = 0;
  // More steps than the total must not push the bar past its width.
  if (current > total) current = total;
  const bool complete = current == total;
  // Division rounds down, so 100% shows only when complete: 199 of 200 gives 99% and 14 of the 15
  // cells. A total of 0 counts as complete and must not reach the division.
  const int64_t percent = total == 0 ? 100 : current * 100 / total;
  const int64_t filled = total == 0 ? ProgressBar::kWidth : current * ProgressBar::kWidth / total;

  std::string line;
  line.reserve(description.size() + 160);
  line += description;
  char buf[96];
  std::snprintf(buf, sizeof buf, " %3" PRId64 "%% [", percent);
  line += buf;
  for (int64_t i = 0; i < ProgressBar::kWidth; ++i) {
    // 7 of 20 fills 7 * 15 / 20 = 5 cells, drawn as "====>" and ten blanks; 1 of 20 fills none, so
    // there is no head either.
    if (i < filled) {
      // The last filled cell is the head, until the bar is full.
      const bool head = !complete && i == filled - 1;
      line += kGreen;
      line += head ? '>' : '=';
      line += kReset;
    } else {
      line += ' ';
    }
  }
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double rate = seconds > 0 ? static_cast<double>(current) / seconds : 0.0;
  std::snprintf(buf, sizeof buf, "] (%" PRId64 "/%" PRId64 ", %.0f it/s) [", current, total, rate);
  line += buf;
  appendDuration(line, elapsed);
  line += ':';
  if (complete) {
    line += "0s";
  } else if (current == 0 || elapsed < ProgressBar::kEtaAfter) {
    line += '?';
  } else {
    // Takes the average pace so far to hold: 10 of 40 steps in 5 s is 0.5 s a step, so the other
    // 30 need 15 s.
    const double left =
        seconds / static_cast<double>(current) * static_cast<double>(total - current);
    appendDuration(line, std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::duration<double>(left)));
  }
  line += ']';
  return line;
}

// ProgressBar passes a current that includes the failed steps: 120 steps in 10 s, 3 of them
// failed, read "120 done, 3 failed (12 it/s) [10s]".
std::string renderOpenProgressLine(std::string_view description, int64_t current, int64_t failed,
                                   std::chrono::nanoseconds elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double rate = seconds > 0 ? static_cast<double>(current) / seconds : 0.0;
  std::string line(description);
  char buf[96];
  std::snprintf(buf, sizeof buf, " %" PRId64 " done, %" PRId64 " failed (%.0f it/s) [", current,
                failed, rate);
  line += buf;
  appendDuration(line, elapsed);
  line += ']';
  return line;
}

// start_ is read from now_ and lastDraw_ from start_, so the class must keep declaring them in
// that order.
ProgressBar::ProgressBar(int64_t total, std::string description, std::FILE* out,
                         std::function<Clock::time_point()> now)
    : total_(total),
      description_(std::move(description)),
      out_(out),
      now_(std::move(now)),
      start_(now_()),
      lastDraw_(start_.time_since_epoch().count()) {
  std::lock_guard lock(drawMu_);
  drawLocked(0);
}

void ProgressBar::Add(bool failed) {
  if (failed) failed_.fetch_add(1, std::memory_order_relaxed);
  const int64_t n = count_.fetch_add(1, std::memory_order_relaxed) + 1;
  // fetch_add gives each call a different n, so just one call meets the total. A negative total is
  // not met at all, and the final frame is then left to Close.
  if (n == total_) {
    // The last step always shows; wait for a redraw that may be under way.
    std::lock_guard lock(drawMu_);
    if (!finished_) drawLocked(total_);
    finished_ = true;
    return;
  }
  const Clock::rep now = now_().time_since_epoch().count();
  Clock::rep last = lastDraw_.load(std::memory_order_relaxed);
  if (now - last < kRedrawInterval.count()) return;
  // Of the threads that see a redraw is due, only the one that moves the time on draws.
  if (!lastDraw_.compare_exchange_strong(last, now, std::memory_order_relaxed)) return;
  // If another thread is writing, this frame is dropped rather than waited for; the step is
  // already in count_ and shows in a later draw.
  std::unique_lock lock(drawMu_, std::try_to_lock);
  if (!lock.owns_lock() || finished_) return;
  drawLocked(count_.load(std::memory_order_relaxed));
}

void ProgressBar::PrintLine(std::string_view line) {
  std::lock_guard lock(drawMu_);
  // The line has to bring its own newline, or the redraw's carriage return would overwrite it.
  std::string text = "\r";
  text += kClearToEnd;
  text += line;
  std::fwrite(text.data(), 1, text.size(), out_);
  if (!finished_) drawLocked(count_.load(std::memory_order_relaxed));
}

void ProgressBar::Close() {
  std::lock_guard lock(drawMu_);
  // finished_ cannot serve for this test: Add sets it at the total, when the line still has to be
  // ended.
  if (closed_) return;
  closed_ = finished_ = true;
  // The last redraw may be up to an interval old, or never have come (without a total, or in
  // a run that ended early).
  drawLocked(count_.load(std::memory_order_relaxed));
  std::fputc('\n', out_);
  std::fflush(out_);
}

// The caller holds drawMu_. Clearing to the end wipes what a longer earlier frame left on the
// right, and the flush is needed because a frame has no newline to trigger one.
void ProgressBar::drawLocked(int64_t n) {
  std::string text = "\r";
  const auto elapsed = now_() - start_;
  text += total_ < 0 ? renderOpenProgressLine(description_, n,
                                              failed_.load(std::memory_order_relaxed), elapsed)
                     : renderProgressLine(description_, n, total_, elapsed);
  text += kClearToEnd;
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

std::unique_ptr<ProgressBar> createProgressBar(int64_t total) {
  return std::make_unique<ProgressBar>(total, "Processing identicons...", stderr);
}

bool isTTY(std::FILE* file) {
  if (file == nullptr) return false;
  // fileno gives -1 for a stream that has no descriptor behind it.
  const int fd = ::fileno(file);
  return fd >= 0 && ::isatty(fd) == 1;
}

}  // namespace quiltmark::cli
