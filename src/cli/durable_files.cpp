#include "cli/durable_files.hpp"

#include <utility>

namespace quiltmark::cli {

Flusher::Flusher(int dirFd) : dirFd_(dirFd), thread_([this] { run(); }) {}

Flusher::~Flusher() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wanted_.notify_all();
  thread_.join();
}

uint64_t Flusher::Ticket() {
  uint64_t ticket = 0;
  {
    std::lock_guard lock(mu_);
    // A flush that is under way may have started before the caller's work was done.
    ticket = started_ + 1;
    if (ticket <= requested_) return ticket;
    requested_ = ticket;
  }
  wanted_.notify_one();
  return ticket;
}

bool Flusher::Ended(uint64_t ticket) const {
  std::lock_guard lock(mu_);
  return ended_count_ >= ticket;
}

WriteStep<> Flusher::outcomeLocked(uint64_t ticket) const {
  if (failedFrom_ != 0 && ticket >= failedFrom_) return std::unexpected(*failure_);
  return {};
}

WriteStep<> Flusher::Wait(uint64_t ticket) {
  std::unique_lock lock(mu_);
  if (ended_count_ < ticket) {
    ++waiting_;
    wanted_.notify_one();
    ended_.wait(lock, [&] { return ended_count_ >= ticket; });
    --waiting_;
  }
  return outcomeLocked(ticket);
}

void Flusher::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    wanted_.wait(lock, [&] { return requested_ > started_ || stop_; });
    if (requested_ <= started_) return;  // stopping, and no flush is wanted
    // Flushes back to back would hold up the writers' own work on the file system; a short
    // pause lets each flush cover more, unless someone is waiting for it already.
    wanted_.wait_until(lock, lastEnd_ + kPause, [&] { return waiting_ > 0 || stop_; });
    const uint64_t number = ++started_;
    lock.unlock();
    const WriteStep<> flushed = SyncFileSystem(dirFd_);
    lock.lock();
    if (!flushed && failedFrom_ == 0) {
      failedFrom_ = number;
      failure_ = flushed.error();
    }
    ended_count_ = number;
    lastEnd_ = std::chrono::steady_clock::now();
    ended_.notify_all();
  }
}

DurableFiles::DurableFiles(int dirFd, Flusher& flusher, size_t maxOpen, Done done, mode_t mode)
    : dirFd_(dirFd),
      flusher_(flusher),
      maxOpen_(maxOpen > 0 ? maxOpen : 1),
      done_(std::move(done)),
      mode_(mode) {}

DurableFiles::~DurableFiles() {
  for (auto& w : written_) AbandonFile(dirFd_, w.file);
}

void DurableFiles::Write(size_t id, std::string_view name, std::span<const uint8_t> data) {
  auto staged = StageFile(dirFd_, name, data, mode_);
  if (!staged) {
    done_(id, Fail(std::move(staged.error().error)), staged.error().errnum, data.size());
    return;
  }
  written_.push_back(Written{id, std::move(*staged), data.size(), flusher_.Ticket()});
  advance(false);
}

void DurableFiles::Finish() {
  advance(true);
}

void DurableFiles::advance(bool wait) {
  for (;;) {
    // Name every file whose data is durable; one later flush covers all their names.
    bool namedAny = false;
    while (!written_.empty() && flusher_.Ended(written_.front().ticket)) {
      Written w = std::move(written_.front());
      written_.pop_front();
      WriteStep<> step = flusher_.Wait(w.ticket);  // ended: only its outcome is read
      if (step) {
        step = NameFile(dirFd_, w.file);
      } else {
        AbandonFile(dirFd_, w.file);
      }
      const int errnum = step ? 0 : step.error().errnum;
      named_.push_back(Named{w.id, ToStatus(std::move(step)), errnum, w.bytes, 0});
      namedAny = true;
    }
    if (namedAny) {
      const uint64_t ticket = flusher_.Ticket();
      for (auto it = named_.rbegin(); it != named_.rend() && it->ticket == 0; ++it) {
        it->ticket = ticket;
      }
    }
    // Report every file whose name is durable (a failed one needs no flush to be reported).
    while (!named_.empty() && (!named_.front().status || flusher_.Ended(named_.front().ticket))) {
      Named n = std::move(named_.front());
      named_.pop_front();
      if (n.status) {
        if (auto flushed = flusher_.Wait(n.ticket); !flushed) {
          n.status = Fail(flushed.error().error);
          n.errnum = flushed.error().errnum;
        }
      }
      done_(n.id, std::move(n.status), n.errnum, n.bytes);
    }
    const bool tooMany = written_.size() >= maxOpen_;
    if (written_.empty() && named_.empty()) return;
    if (!wait && !tooMany) return;
    // Wait for the flush the oldest file waits for.
    const uint64_t next = !written_.empty() ? written_.front().ticket : named_.front().ticket;
    (void)flusher_.Wait(next);
  }
}

}  // namespace quiltmark::cli
