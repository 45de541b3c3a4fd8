#pragma once
// A spinning reader/writer lock for the icon cache, whose critical sections are a hash
// look-up and a few pointer moves.
//
// Blocking locks (std::shared_mutex, std::mutex) put a thread to sleep in the kernel as soon
// as they are contended, and waking it costs far more than the section it waited for; with
// many threads asking the cache at once that turned every miss into a queue. This one spins
// briefly and then yields the processor, so a preempted holder still gets to run.
// bench/bench_sync.cpp keeps it beside std::shared_mutex on the generator's own workload.
#include <atomic>
#include <cstddef>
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

// A reader/writer lock whose readers do not share a cache line. Each reader announces
// itself in one of several counters, each on a line of its own (a thread keeps to one), so
// that concurrent look-ups do not take a single word away from each other; a writer raises
// its flag and then waits until every counter is zero. A raised flag turns new readers
// away, so a stream of look-ups cannot starve the thread that stores a new icon. Works with
// std::shared_lock and std::unique_lock.
class RWLock {
 public:
  void lock() {
    detail::Backoff backoff;
    // Waiting writers only read the flag until it drops, so that they do not keep taking its
    // line away from the holder and from the readers that check it.
    while (writer_.exchange(true, std::memory_order_seq_cst)) {
      while (writer_.load(std::memory_order_relaxed)) backoff.pause();
    }
    // Nearly always every counter is zero already: one look at all of them first, which is
    // as good as one at each in turn, then a wait on each that was not.
    uint32_t announced = 0;
    for (const Slot& slot : readers_) announced |= slot.count.load(std::memory_order_acquire);
    if (announced == 0) return;
    for (const Slot& slot : readers_) {
      detail::Backoff drain;
      while (slot.count.load(std::memory_order_acquire) != 0) drain.pause();
    }
  }
  void unlock() { writer_.store(false, std::memory_order_release); }

  void lock_shared() {
    Slot& slot = readers_[slotIndex()];
    detail::Backoff backoff;
    for (;;) {
      // Announce, then look for a writer; the writer raises its flag, then looks for
      // readers. Both orders are sequentially consistent, so one of the two sees the other.
      slot.count.fetch_add(1, std::memory_order_seq_cst);
      if (!writer_.load(std::memory_order_seq_cst)) return;
      slot.count.fetch_sub(1, std::memory_order_release);
      while (writer_.load(std::memory_order_relaxed)) backoff.pause();
    }
  }
  void unlock_shared() { readers_[slotIndex()].count.fetch_sub(1, std::memory_order_release); }

 private:
  static constexpr size_t kSlots = 16;
  struct alignas(64) Slot {
    std::atomic<uint32_t> count{0};
  };
  // Threads are dealt slots in turn, so that up to kSlots threads each have their own.
  static size_t slotIndex() {
    static std::atomic<size_t> next{0};
    thread_local const size_t index = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
    return index;
  }

  alignas(64) std::atomic<bool> writer_{false};
  Slot readers_[kSlots];
};

}  // namespace quiltmark::engine
