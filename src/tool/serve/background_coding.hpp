#pragma once
// Compressing text answers away from the I/O threads. Brotli at its best quality takes about a
// millisecond for one icon, against some ten microseconds for making and sending it, so a client
// asking for a new value with every request would otherwise hold an I/O thread a hundred times
// longer than one that asks for plain text. The first request for a coding is answered with the
// plain bytes (briefly cacheable) and hands the entry to one low-priority thread, which puts the
// coded form into the response cache for the requests after it.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "tool/serve/response_cache.hpp"

namespace quiltmark::cli {

class BackgroundCoding {
 public:
  // At most `maxPending` entries wait; more are turned away until the queue shortens.
  explicit BackgroundCoding(ResponseCache& cache, std::size_t maxPending = 256);
  ~BackgroundCoding();
  BackgroundCoding(const BackgroundCoding&) = delete;
  BackgroundCoding& operator=(const BackgroundCoding&) = delete;

  // Asks for `plain` in `coding` to be kept under `key`. False when the queue is full; true
  // when it is queued now or was already.
  bool Offer(std::string_view key, std::shared_ptr<const IconEntry> plain, ContentCoding coding);

  // Blocks until every entry offered so far is in the cache (or failed to compress).
  void WaitIdle();

  struct Counts {
    std::size_t coded = 0;    // put into the cache
    std::size_t refused = 0;  // turned away, the queue being full
    std::size_t failed = 0;   // the encoder failed
  };
  Counts GetCounts() const;

 private:
  struct Job {
    std::string key;
    std::shared_ptr<const IconEntry> plain;
    ContentCoding coding;
  };
  void run();

  ResponseCache& cache_;
  const std::size_t maxPending_;
  mutable std::mutex mu_;
  std::condition_variable wake_, idle_;
  std::deque<Job> queue_;
  std::unordered_set<std::string> pending_;  // keys queued or being compressed
  Counts counts_;
  bool stop_ = false;
  std::thread thread_;  // last: started once everything above is ready
};

}  // namespace quiltmark::cli
