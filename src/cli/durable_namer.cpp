/*
 * Makes files durable in rounds on one thread, where a single flush covers both the data of newly
 * queued files and the names given in the round before. A file is therefore named after one flush
 * and reported through its callback, on that thread, after the next. Handing over blocks while too
 * many files wait to be named, and draining blocks until the files handed over so far are
 * reported.
 */
#include "cli/durable_namer.hpp"

#include <utility>

namespace quiltmark::cli {

DurableNamer::DurableNamer(int dirFd, size_t maxWaiting)
    : dirFd_(dirFd), maxWaiting_(maxWaiting > 0 ? maxWaiting : 1), thread_([this] { run(); }) {}

DurableNamer::~DurableNamer() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  work_.notify_all();
  thread_.join();
}

void DurableNamer::Hand(StagedFile file, Done done) {
  {
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return waiting_ < maxWaiting_; });
    queue_.push_back(Item{std::move(file), std::move(done)});
    ++waiting_;
    ++handed_;
  }
  work_.notify_one();
}

void DurableNamer::Drain() {
  std::unique_lock lock(mu_);
  const uint64_t target = handed_;
  reports_.wait(lock, [&] { return reported_ >= target; });
}

void DurableNamer::run() {
  std::vector<Item> round;
  std::vector<Named> named;  // named in the last round, not yet durable
  for (;;) {
    {
      std::unique_lock lock(mu_);
      // Names left from the last round wake the thread too, so they get their flush even when no
      // new file comes.
      work_.wait(lock, [&] { return !queue_.empty() || !named.empty() || stop_; });
      if (queue_.empty() && named.empty()) return;  // stopping, and nothing is left
      round.swap(queue_);
    }
    // Everything in `round` was written, and everything in `named` was named, before this.
    const WriteStep<> flushed = SyncFileSystem(dirFd_);
    for (Named& n : named) {
      if (n.status && !flushed) {
        n.status = Fail(flushed.error().error);
        n.errnum = flushed.error().errnum;
      }
      n.done(std::move(n.status), n.errnum);
    }
    const size_t reported = named.size();
    named.clear();
    for (Item& item : round) {
      WriteStep<> step = flushed;
      if (step) {
        step = NameFile(dirFd_, item.file);
      } else {
        // An abandoned file still joins `named`, so its failure is reported in the next round and
        // counted for Drain.
        AbandonFile(dirFd_, item.file);
      }
      const int errnum = step ? 0 : step.error().errnum;
      named.push_back(Named{std::move(item.done), ToStatus(std::move(step)), errnum});
    }
    {
      std::lock_guard lock(mu_);
      reported_ += reported;
      // Room is freed once files are named or abandoned, a round before they count as reported.
      waiting_ -= round.size();
    }
    round.clear();
    reports_.notify_all();
    room_.notify_all();
  }
}

}  // namespace quiltmark::cli
