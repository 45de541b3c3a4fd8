/*
 * Carries jobs from a source through a bounded queue to worker threads and adds up how they ended.
 * runJobPool holds its threads at a gate until all have started; then the feeder calls the source
 * and queues what it returns, while each worker passes the jobs it takes to its own runner and
 * learns their outcomes through a callback. Feeder and workers share the queue's one mutex and
 * condition variable, and the workers share the atomic counters. The results are read after the
 * threads are joined.
 */
#include "tool/batch/batch_pool.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/quote.hpp"
#include "tool/files/syserr.hpp"

namespace quiltmark::cli {
namespace {

// How often a wait on the queue looks whether the run was cancelled.
constexpr std::chrono::milliseconds kCancelPoll{50};

// The queue's room for jobs read ahead of the workers: so many per worker, for at most so many
// workers.
constexpr size_t kQueuedPerWorker = 64;
// Caps the room at 64 * 64 = 4096 jobs however many workers run; 4 workers get room for 256.
constexpr size_t kMostQueuedWorkers = 64;

enum StartGate : int { kStarting, kGo, kAbort };

}  // namespace

bool JobQueue::Put(batchJob job, const Context& ctx) {
  std::unique_lock lock(mu_);
  if (jobs_.size() >= capacity_) {
    // With room for 128 jobs, a feeder that finds 128 queued sleeps until 64 are left. The wait is
    // timed because a cancellation of ctx does not notify changed_.
    while (jobs_.size() > refillAt_) {
      if (Halted() || ctx.Err()) return false;
      changed_.wait_for(lock, kCancelPoll);
    }
  }
  if (Halted() || ctx.Err()) return false;
  jobs_.push_back(std::move(job));
  lock.unlock();
  changed_.notify_one();
  return true;
}

void JobQueue::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  changed_.notify_all();
}

std::unique_ptr<batchJob> JobQueue::Take(const Context& ctx) {
  std::unique_lock lock(mu_);
  for (;;) {
    // Tested before the jobs, so a halt or cancellation leaves queued jobs behind; closed_ is
    // tested only on an empty queue, so a closed queue is drained first.
    if (Halted() || ctx.Err()) return nullptr;
    if (!jobs_.empty()) break;
    if (closed_) return nullptr;
    changed_.wait_for(lock, kCancelPoll);
  }
  auto job = std::make_unique<batchJob>(std::move(jobs_.front()));
  jobs_.pop_front();
  ++taken_;
  // Each call removes one job, so the falling count cannot skip refillAt_. Workers wait on the
  // same condition variable, so notify_one could wake a worker in place of the feeder.
  const bool refill = jobs_.size() == refillAt_;
  lock.unlock();
  if (refill) changed_.notify_all();  // the feeder may be waiting for room
  return job;
}

bool JobQueue::Halt() {
  const bool first = !halted_.exchange(true, std::memory_order_relaxed);
  changed_.notify_all();
  return first;
}

uint64_t JobQueue::Taken() const {
  std::lock_guard lock(mu_);
  return taken_;
}

void batchWorker(const Context& ctx, int workerID, JobQueue& jobs, const JobRunnerFactory& runner,
                 batchStats& stats, ProgressBar* bar, const LineSink& report,
                 const JobObserver& observer) {
  // Jobs live until their outcome is known, and are let go of once the runner is done with
  // them; they mostly end in the order they were taken.
  std::deque<std::unique_ptr<batchJob>> open;
  std::unordered_set<const batchJob*> ended;
  const JobDone done = [&](const batchJob& job, JobOutcome outcome) {
    const Status& st = outcome.status;
    // A JobOnly failure is reported without reaching Halt(); an EndsRun failure halts the queue,
    // and is reported if it was the first to do so.
    if (!st && (outcome.failure == JobFailure::JobOnly || jobs.Halt())) {
      std::string line = "Worker " + std::to_string(workerID) + " failed to process " +
                         util::Quote(job.value) + ": " + st.error().Message() + "\n";
      if (bar != nullptr) {
        bar->PrintLine(line);
      } else if (report) {
        report(line);
      }
    }
    if (!st) {
      stats.failed.fetch_add(1, std::memory_order_relaxed);
    } else if (outcome.skipped) {
      stats.skipped.fetch_add(1, std::memory_order_relaxed);
    } else {
      stats.processed.fetch_add(1, std::memory_order_relaxed);
    }
    if (bar != nullptr) bar->Add(!st);
    if (observer) observer(job, outcome);
    // The job is only marked here, since the runner may still be using it while it calls done;
    // letGo frees it later.
    ended.insert(&job);
  };
  // Frees from the front: if B ends before A, B stays in open until A has ended too. The mark is
  // erased with the job, because a later job allocated at the same address would otherwise count
  // as ended.
  const auto letGo = [&] {
    while (!open.empty() && ended.erase(open.front().get()) > 0) open.pop_front();
  };
  // Declared after open, ended and done, so that it is destroyed before what it may refer to.
  const std::unique_ptr<JobRunner> jobRunner = runner(done);
  while (std::unique_ptr<batchJob> job = jobs.Take(ctx)) {
    open.push_back(std::move(job));
    jobRunner->Start(*open.back());
    letGo();
  }
  jobRunner->Finish();
  letGo();
}

BatchOutcome runJobPool(const Context& ctx, const JobSource& source, size_t workers,
                        ProgressBar* bar, const JobRunnerFactory& runner, const LineSink& report,
                        const JobObserver& observer) {
  batchStats stats;
  JobQueue queue(kQueuedPerWorker * std::min<size_t>(workers, kMostQueuedWorkers));
  std::optional<Error> sourceFailure;
  {
    // No worker takes a job before all of them run, so that a pool that cannot be started
    // whole is refused before any file is written.
    std::atomic<int> gate{kStarting};
    std::vector<std::jthread> threads;
    std::jthread feeder;
    std::optional<Error> startFailure;
    const auto feed = [&] {
      gate.wait(kStarting);
      if (gate.load() == kGo) {
        for (;;) {
          auto next = source(ctx);
          if (!next) {
            // Jobs already queued still run after a source error, as the queue is then closed and
            // not halted.
            sourceFailure = next.error();
            break;
          }
          if (!*next || !queue.Put(std::move(**next), ctx)) break;
        }
      }
      queue.Close();
    };
    try {
      threads.reserve(workers);
      for (size_t i = 0; i < workers; ++i) {
        const int workerID = static_cast<int>(i);
        threads.emplace_back([&, workerID] {
          gate.wait(kStarting);
          if (gate.load() == kAbort) return;
          batchWorker(ctx, workerID, queue, runner, stats, bar, report, observer);
        });
      }
      feeder = std::jthread(feed);
    } catch (const std::system_error& e) {
      startFailure = Error("failed to start workers: " + ErrnoText(e.code().value()));
    } catch (const std::bad_alloc&) {
      startFailure = Error("failed to start workers: " + ErrnoText(ENOMEM));
    }
    // The started threads are blocked on the gate, so it must open on failure too, or the joins
    // below would not return.
    gate.store(startFailure ? kAbort : kGo);
    gate.notify_all();
    if (!feeder.joinable()) queue.Close();
    threads.clear();  // joins every worker; their counter updates happen-before the loads below
    if (feeder.joinable()) feeder.join();
    if (startFailure) return {{}, Fail(std::move(*startFailure)), false, 0};
  }
  BatchOutcome outcome;
  outcome.counts = {stats.processed.load(), stats.failed.load(), stats.skipped.load()};
  outcome.halted = queue.Halted();
  outcome.taken = queue.Taken();
  // The cancellation comes first, as the source is given ctx too and may fail because of it. A
  // halt alone sets no status here; callers learn of it from outcome.halted.
  if (std::optional<Error> why = ctx.Err()) {
    outcome.status = Fail(Wrap("processing interrupted", *why));
  } else if (sourceFailure) {
    outcome.status = Fail(std::move(*sourceFailure));
  }
  return outcome;
}

JobSource JobsFrom(std::vector<batchJob> jobs) {
  // Copies of the returned function share one list and one position. The position is a plain
  // size_t, which relies on a single thread calling the source.
  auto list = std::make_shared<std::vector<batchJob>>(std::move(jobs));
  auto next = std::make_shared<size_t>(0);
  return [list, next](const Context&) -> Result<std::optional<batchJob>> {
    if (*next >= list->size()) return std::optional<batchJob>();
    return std::optional<batchJob>((*list)[(*next)++]);
  };
}

}  // namespace quiltmark::cli
