#pragma once
// Compressing text answers away from the I/O threads. Brotli at its best quality takes about a
// millisecond for one icon, against some ten microseconds for making and sending it, so a client
// asking for a new value with every request would otherwise hold an I/O thread a hundred times
// longer than one that asks for plain text. The first request for a coding is answered with the
// plain bytes (briefly cacheable) and hands the entry to one low-priority thread; the coded form
// it makes goes into the response cache for the requests after it.
//
// The coding thread runs at the lowest priority, so it may be kept from running for
// milliseconds at any point, a lock held included. It therefore takes no lock that an answering
// thread waits for: those only try the queue's lock (an offer made while it is held is dropped,
// and a later request makes it again), and they, not the coding thread, put the coded entries
// into the response cache, the next time one of them offers.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "tool/serve/response_cache.hpp"

namespace quiltmark::cli {

class BackgroundCoding {
 public:
  // At most `maxPending` entries wait; more are turned away until the queue shortens.
  explicit BackgroundCoding(ResponseCache& cache, std::size_t maxPending = 256);
  ~BackgroundCoding();
  BackgroundCoding(const BackgroundCoding&) = delete;
  BackgroundCoding& operator=(const BackgroundCoding&) = delete;

  // Asks for `plain` in `coding` to be kept under `key`, and puts the coded entries made since
  // the last offer into the cache.
  struct Offered {
    bool queued = false;  // now or before; false when the queue is full or held at that moment
    std::shared_ptr<const IconEntry> coded;  // the key's own coded entry, when it was made
  };
  Offered Offer(std::string_view key, std::shared_ptr<const IconEntry> plain, ContentCoding coding);

  // Blocks until every entry queued so far is made, then puts them into the cache.
  void WaitIdle();

  struct Counts {
    std::size_t coded = 0;    // made and put into the cache
    std::size_t refused = 0;  // turned away, the queue being full
    std::size_t busy = 0;     // turned away, the queue being held
    std::size_t failed = 0;   // the encoder failed
  };
  Counts GetCounts() const;

 private:
  struct Job {
    std::string key;
    std::shared_ptr<const IconEntry> entry;  // plain when queued, coded once made
    ContentCoding coding;
  };
  void run();
  // Moves the made entries into the cache, and gives the one of `key` if it is among them;
  // with mu_ held.
  std::shared_ptr<const IconEntry> deliverLocked(std::string_view key = {});

  ResponseCache& cache_;
  const std::size_t maxPending_;
  mutable std::mutex mu_;
  std::condition_variable wake_, idle_;
  std::deque<Job> queue_;
  std::vector<Job> made_;                    // coded, not in the cache yet
  std::unordered_set<std::string> pending_;  // keys queued, being compressed or made
  bool working_ = false;                     // a job is being compressed
  Counts counts_;                            // but busy, which is counted without the lock
  std::atomic<std::size_t> busy_{0};
  bool stop_ = false;
  std::thread thread_;  // last: started once everything above is ready
};

}  // namespace quiltmark::cli
