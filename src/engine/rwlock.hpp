#pragma once
// Small spinning locks for the icon cache, whose critical sections are a hash look-up and a
// few pointer moves.
//
// Blocking locks (std::shared_mutex, std::mutex) put a thread to sleep in the kernel as soon
// as they are contended, and waking it costs far more than the section it waited for; with
// many threads asking the cache at once that turned every miss into a queue. These spin
// briefly and then yield the processor, so a preempted holder still gets to run.
#include <atomic>
#include <cstdint>
#include <thread>

namespace quiltmark::engine {

namespace detail {
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins a little, then hands the processor back on every further round.
class Backoff {
 public:
  void pause() {
    if (spins_ < 2048) {
      ++spins_;
      cpuRelax();
    } else {
      std::this_thread::yield();
    }
  }

 private:
  int spins_ = 0;
};
}  // namespace detail

// A reader/writer lock. A waiting writer keeps new readers out, so a stream of look-ups
// cannot starve the thread that stores a new icon. Works with std::shared_lock and
// std::unique_lock.
class RWLock {
 public:
  void lock() {
    detail::Backoff backoff;
    for (;;) {
      uint32_t s = state_.load(std::memory_order_relaxed);
      if ((s & ~kWriterWaiting) == 0) {
        if (state_.compare_exchange_weak(s, kWriter, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
          return;
        }
        continue;
      }
      if ((s & kWriterWaiting) == 0) state_.fetch_or(kWriterWaiting, std::memory_order_relaxed);
      backoff.pause();
    }
  }
  void unlock() { state_.fetch_and(~kWriter, std::memory_order_release); }

  void lock_shared() {
    detail::Backoff backoff;
    for (;;) {
      uint32_t s = state_.load(std::memory_order_relaxed);
      if ((s & (kWriter | kWriterWaiting)) == 0) {
        if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
          return;
        }
        continue;
      }
      backoff.pause();
    }
  }
  void unlock_shared() { state_.fetch_sub(1, std::memory_order_release); }

 private:
  static constexpr uint32_t kWriter = 1u << 31;
  static constexpr uint32_t kWriterWaiting = 1u << 30;
  std::atomic<uint32_t> state_{0};  // writer bit, writer-waiting bit, count of readers
};

// A plain exclusive lock for the cache's recency list. Works with std::lock_guard.
class SpinLock {
 public:
  void lock() {
    detail::Backoff backoff;
    while (flag_.test_and_set(std::memory_order_acquire)) {
      while (flag_.test(std::memory_order_relaxed)) backoff.pause();
    }
  }
  void unlock() { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag flag_;
};

}  // namespace quiltmark::engine
