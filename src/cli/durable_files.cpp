#include "cli/durable_files.hpp"

#include <utility>

namespace quiltmark::cli {

Flusher::Flusher(int dirFd, bool namesFiles)
    : dirFd_(dirFd), namesFiles_(namesFiles), flushing_([this] { flushAll(); }) {
  if (namesFiles_) naming_ = std::thread([this] { nameAll(); });
}

Flusher::~Flusher() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wanted_.notify_all();
  durable_.notify_all();
  if (naming_.joinable()) naming_.join();
  flushing_.join();
  // Left only by a writer that neither took its files back nor withdrew them.
  for (Handed& h : handed_) AbandonFile(h.dirFd, h.file);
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

void Flusher::Hand(int dirFd, size_t id, StagedFile file, uint64_t bytes, NamedFiles& back) {
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    // As Ticket: the first flush that starts after the file was written.
    const uint64_t ticket = started_ + 1;
    if (ticket > requested_) {
      requested_ = ticket;
      wake = true;
    }
    handed_.push_back(Handed{dirFd, id, std::move(file), bytes, ticket, &back});
  }
  if (wake) wanted_.notify_one();
}

void Flusher::Withdraw(NamedFiles& back) {
  std::unique_lock lock(mu_);
  std::deque<Handed> others;
  for (Handed& h : handed_) {
    if (h.back == &back) {
      AbandonFile(h.dirFd, h.file);
    } else {
      others.push_back(std::move(h));
    }
  }
  handed_ = std::move(others);
  // A round of naming under way may hold some of them; it hands them back before it ends.
  ended_.wait(lock, [&] { return beingNamed_.empty(); });
}

void Flusher::StartWaiting() {
  {
    std::lock_guard lock(mu_);
    ++waiting_;
  }
  wanted_.notify_one();
}

void Flusher::StopWaiting() {
  std::lock_guard lock(mu_);
  --waiting_;
}

bool Flusher::durableHandedLocked() const {
  return !handed_.empty() && handed_.front().ticket <= ended_count_;
}

void Flusher::nameAll() {
  std::unique_lock lock(mu_);
  for (;;) {
    durable_.wait(lock, [&] { return durableHandedLocked() || (stop_ && handed_.empty()); });
    if (!durableHandedLocked()) return;
    nameDurable(lock);
  }
}

void Flusher::flushAll() {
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
    durable_.notify_one();
  }
}

void Flusher::nameDurable(std::unique_lock<std::mutex>& lock) {
  // The files are in the order they were handed over, so their flushes never go down.
  while (!handed_.empty() && handed_.front().ticket <= ended_count_) {
    beingNamed_.push_back(std::move(handed_.front()));
    handed_.pop_front();
  }
  if (beingNamed_.empty()) return;
  std::vector<NamedFile> named;
  named.reserve(beingNamed_.size());
  for (const Handed& h : beingNamed_) {
    // Whether the flush of its data worked; a file whose flush failed is not named.
    WriteStep<> step = outcomeLocked(h.ticket);
    named.push_back(NamedFile{h.id, {}, 0, h.bytes, 0});
    if (!step) {
      named.back().errnum = step.error().errnum;
      named.back().status = ToStatus(std::move(step));
    }
  }
  lock.unlock();
  for (size_t i = 0; i < beingNamed_.size(); ++i) {
    Handed& h = beingNamed_[i];
    if (!named[i].status) {
      AbandonFile(h.dirFd, h.file);
      continue;
    }
    WriteStep<> step = NameFile(h.dirFd, h.file);
    if (!step) {
      named[i].errnum = step.error().errnum;
      named[i].status = ToStatus(std::move(step));
    }
  }
  lock.lock();
  // The names are durable once a flush that starts after them has ended.
  const uint64_t ticket = started_ + 1;
  if (ticket > requested_) {
    requested_ = ticket;
    wanted_.notify_one();
  }
  for (size_t i = 0; i < beingNamed_.size(); ++i) {
    named[i].ticket = ticket;
    NamedFiles& back = *beingNamed_[i].back;
    {
      std::lock_guard backLock(back.mu);
      back.files.push_back(std::move(named[i]));
    }
    back.arrived.notify_one();
  }
  beingNamed_.clear();
  ended_.notify_all();  // for a writer that withdraws its files
}

DurableFiles::DurableFiles(int dirFd, Flusher& flusher, size_t maxOpen, Done done, mode_t mode)
    : dirFd_(dirFd),
      flusher_(flusher),
      maxOpen_(maxOpen > 0 ? maxOpen : 1),
      done_(std::move(done)),
      mode_(mode) {}

DurableFiles::~DurableFiles() {
  for (auto& w : written_) AbandonFile(dirFd_, w.file);
  // Files taken back and not reported are named already, and stay.
  if (flusher_.NamesFiles()) flusher_.Withdraw(back_);
}

void DurableFiles::Write(size_t id, std::string_view name, std::span<const uint8_t> data) {
  auto staged = StageFile(dirFd_, name, data, mode_);
  if (!staged) {
    done_(id, Fail(std::move(staged.error().error)), staged.error().errnum, data.size());
    return;
  }
  if (flusher_.NamesFiles()) {
    flusher_.Hand(dirFd_, id, std::move(*staged), data.size(), back_);
    ++withFlusher_;
  } else {
    written_.push_back(Written{id, std::move(*staged), data.size(), flusher_.Ticket()});
  }
  advance(false);
}

void DurableFiles::Finish() {
  advance(true);
}

void DurableFiles::nameDurable() {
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
    named_.push_back(NamedFile{w.id, ToStatus(std::move(step)), errnum, w.bytes, 0});
    namedAny = true;
  }
  if (!namedAny) return;
  // One later flush covers all their names.
  const uint64_t ticket = flusher_.Ticket();
  for (auto it = named_.rbegin(); it != named_.rend() && it->ticket == 0; ++it) it->ticket = ticket;
}

void DurableFiles::advance(bool wait) {
  for (;;) {
    if (withFlusher_ > 0) {
      std::lock_guard lock(back_.mu);
      withFlusher_ -= back_.files.size();
      for (NamedFile& f : back_.files) named_.push_back(std::move(f));
      back_.files.clear();
    }
    nameDurable();
    // Report every file whose name is durable (a failed one needs no flush to be reported).
    while (!named_.empty() && (!named_.front().status || flusher_.Ended(named_.front().ticket))) {
      NamedFile n = std::move(named_.front());
      named_.pop_front();
      if (n.status) {
        if (auto flushed = flusher_.Wait(n.ticket); !flushed) {
          n.status = Fail(flushed.error().error);
          n.errnum = flushed.error().errnum;
        }
      }
      done_(n.id, std::move(n.status), n.errnum, n.bytes);
    }
    const size_t open = written_.size() + withFlusher_;
    if (open == 0 && named_.empty()) return;
    if (!wait && open < maxOpen_) return;
    if (!written_.empty() || !named_.empty()) {
      // Wait for the flush the oldest file waits for.
      (void)flusher_.Wait(!written_.empty() ? written_.front().ticket : named_.front().ticket);
      continue;
    }
    // Wait for the flusher to name files and hand them back.
    flusher_.StartWaiting();
    {
      std::unique_lock lock(back_.mu);
      back_.arrived.wait(lock, [&] { return !back_.files.empty(); });
    }
    flusher_.StopWaiting();
  }
}

}  // namespace quiltmark::cli
