#include "tool/serve/background_coding.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <utility>

#include "tool/serve/content_coding.hpp"

namespace quiltmark::cli {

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

bool BackgroundCoding::Offer(std::string_view key, std::shared_ptr<const IconEntry> plain,
                             ContentCoding coding) {
  {
    std::lock_guard lock(mu_);
    std::string owned(key);
    if (pending_.contains(owned)) return true;
    if (pending_.size() >= maxPending_) {
      ++counts_.refused;
      return false;
    }
    pending_.insert(owned);
    queue_.push_back(Job{std::move(owned), std::move(plain), coding});
  }
  wake_.notify_one();
  return true;
}

void BackgroundCoding::WaitIdle() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return pending_.empty(); });
}

BackgroundCoding::Counts BackgroundCoding::GetCounts() const {
  std::lock_guard lock(mu_);
  return counts_;
}

void BackgroundCoding::run() {
  // The lowest priority of a normal thread: compressing yields to answering, yet still makes
  // progress (about a fiftieth of a core) on a machine that is busy all the time. Linux gives
  // each thread its own nice value; failing to lower it changes nothing else.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) {
      queue_.clear();
      pending_.clear();
      idle_.notify_all();
      return;
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    auto body = Compress(job.plain->body, job.coding);
    if (body) {
      auto coded = std::make_shared<IconEntry>(IconEntry{.body = std::move(*body),
                                                         .etag = CodedETag(job.plain->etag, job.coding),
                                                         .format = job.plain->format,
                                                         .coding = job.coding,
                                                         .facts = job.plain->facts});
      cache_.Insert(job.key, std::move(coded));
    }
    job.plain.reset();
    lock.lock();
    ++(body ? counts_.coded : counts_.failed);
    pending_.erase(job.key);
    if (pending_.empty()) idle_.notify_all();
  }
}

}  // namespace quiltmark::cli
