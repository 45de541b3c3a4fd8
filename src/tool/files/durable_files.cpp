#include "tool/files/durable_files.hpp"

#include <utility>

namespace quiltmark::cli {

NamedFile NameIfDurable(int dirFd, size_t id, StagedFile& file, uint64_t bytes,
                        WriteStep<> dataFlushed) {
  WriteStep<> step = std::move(dataFlushed);
  if (step) {
    step = NameFile(dirFd, file);
  } else {
    AbandonFile(dirFd, file);
  }
  const bool noMoreFiles = !step && TakesNoMoreFiles(step.error());
  return NamedFile{id, ToStatus(std::move(step)), noMoreFiles, bytes, 0};
}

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

uint64_t Flusher::ticketLocked(bool& raised) {
  // A flush that is under way may have started before the caller's work was done.
  const uint64_t ticket = started_ + 1;
  raised = ticket > requested_;
  if (raised) requested_ = ticket;
  return ticket;
}

uint64_t Flusher::Ticket() {
  bool raised = false;
  uint64_t ticket = 0;
  {
    std::lock_guard lock(mu_);
    ticket = ticketLocked(raised);
  }
  if (raised) wanted_.notify_one();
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
  bool raised = false;
  {
    std::lock_guard lock(mu_);
    handed_.push_back(Handed{dirFd, id, std::move(file), bytes, ticketLocked(raised), &back});
  }
  if (raised) wanted_.notify_one();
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
  while (durableHandedLocked()) {
    beingNamed_.push_back(std::move(handed_.front()));
    handed_.pop_front();
  }
  if (beingNamed_.empty()) return;
  std::vector<WriteStep<>> flushed;  // whether the flush of each one's data worked
  flushed.reserve(beingNamed_.size());
  for (const Handed& h : beingNamed_) flushed.push_back(outcomeLocked(h.ticket));
  lock.unlock();
  std::vector<NamedFile> named;
  named.reserve(beingNamed_.size());
  for (size_t i = 0; i < beingNamed_.size(); ++i) {
    Handed& h = beingNamed_[i];
    named.push_back(NameIfDurable(h.dirFd, h.id, h.file, h.bytes, std::move(flushed[i])));
  }
  lock.lock();
  // The names are durable once a flush that starts after them has ended.
  bool raised = false;
  const uint64_t ticket = ticketLocked(raised);
  if (raised) wanted_.notify_one();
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
    const bool noMoreFiles = TakesNoMoreFiles(staged.error());
    done_(id, Fail(std::move(staged.error().error)), noMoreFiles, data.size());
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
    // The flush has ended: Wait only reads its outcome.
    named_.push_back(NameIfDurable(dirFd_, w.id, w.file, w.bytes, flusher_.Wait(w.ticket)));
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
          n.noMoreFiles = TakesNoMoreFiles(flushed.error());
        }
      }
      done_(n.id, std::move(n.status), n.noMoreFiles, n.bytes);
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
