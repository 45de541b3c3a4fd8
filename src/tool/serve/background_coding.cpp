#include "tool/serve/background_coding.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "tool/serve/content_coding.hpp"

namespace quiltmark::cli {
namespace {

// How much longer than compressing an entry took the thread rests after it.
constexpr int kRestPerWork = 9;

}  // namespace

BackgroundCoding::BackgroundCoding(ResponseCache& cache, std::size_t maxPending)
    : cache_(cache), maxPending_(maxPending > 0 ? maxPending : 1), thread_([this] { run(); }) {}

BackgroundCoding::~BackgroundCoding() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::shared_ptr<const IconEntry> BackgroundCoding::deliverLocked(std::string_view key) {
  std::shared_ptr<const IconEntry> own;
  for (Job& job : made_) {
    if (job.key == key) own = job.entry;
    cache_.Insert(job.key, std::move(job.entry));
    pending_.erase(job.key);
    ++counts_.coded;
  }
  made_.clear();
  return own;
}

BackgroundCoding::Offered BackgroundCoding::Offer(std::string_view key,
                                                  std::shared_ptr<const IconEntry> plain,
                                                  ContentCoding coding) {
  {
    std::unique_lock lock(mu_, std::try_to_lock);
    if (!lock.owns_lock()) {
      busy_.fetch_add(1, std::memory_order_relaxed);
      return {};
    }
    if (auto own = deliverLocked(key)) return {true, std::move(own)};
    std::string owned(key);
    if (pending_.contains(owned)) return {true, nullptr};
    if (pending_.size() >= maxPending_) {
      ++counts_.refused;
      return {};
    }
    pending_.insert(owned);
    queue_.push_back(Job{std::move(owned), std::move(plain), coding});
  }
  wake_.notify_one();
  return {true, nullptr};
}

void BackgroundCoding::WaitIdle() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return stop_ || (queue_.empty() && !working_); });
  deliverLocked();
}

BackgroundCoding::Counts BackgroundCoding::GetCounts() const {
  std::lock_guard lock(mu_);
  Counts c = counts_;
  c.busy = busy_.load(std::memory_order_relaxed);
  return c;
}

void BackgroundCoding::run() {
  // The lowest priority of a normal thread, and a tenth of a processor at most: after each
  // entry, the thread rests nine times as long as compressing it took. Even so low, a thread
  // that compressed without a rest took a whole processor from four busy I/O threads (they
  // wait on the network in short spells, which it filled, its encoder's memory pushing theirs
  // out of the processor's caches each time). Linux gives each thread its own nice value;
  // failing to lower it changes nothing else.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) {
      idle_.notify_all();
      return;
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    working_ = true;
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    auto body = Compress(job.entry->body, job.coding);
    const auto took = std::chrono::steady_clock::now() - start;
    if (body) job.entry = CodedEntry(*job.entry, job.coding, std::move(*body));
    lock.lock();
    working_ = false;
    if (body) {
      made_.push_back(std::move(job));
    } else {
      ++counts_.failed;
      pending_.erase(job.key);
    }
    if (queue_.empty()) idle_.notify_all();
    wake_.wait_for(lock, took * kRestPerWork, [this] { return stop_; });
  }
}

}  // namespace quiltmark::cli
