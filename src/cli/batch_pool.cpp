/*
 * Runs a list of batch jobs on several threads and adds up how they ended. processConcurrentJobs
 * starts the threads behind a gate, each then runs batchWorker, and they share one JobQueue and
 * one batchStats through atomics. Results come back through the done callback, and the outcome is
 * put together once the threads are joined.
 */
#include "cli/batch_pool.hpp"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/syserr.hpp"
#include "util/quote.hpp"

namespace quiltmark::cli {

const batchJob* JobQueue::Take(const Context& ctx) {
  if (Halted() || ctx.Err()) return nullptr;
  // The add gives each caller its own index; relaxed order is enough because the list itself does
  // not change. Halt and cancellation are tested first, so a stopped queue leaves the cursor where
  // it is.
  const size_t i = next_.fetch_add(1, std::memory_order_relaxed);
  return i < jobs_.size() ? &jobs_[i] : nullptr;
}

size_t JobQueue::NotTaken() const {
  // Workers that find the list used up still move the cursor: 3 jobs and 2 workers end at 5, which
  // is capped at 3 and gives 0 instead of wrapping below zero.
  return jobs_.size() - std::min(next_.load(std::memory_order_relaxed), jobs_.size());
}

namespace {

enum StartGate : int { kStarting, kGo, kAbort };

}  // namespace

void batchWorker(const Context& ctx, int workerID, JobQueue& jobs, const JobRunnerFactory& runner,
                 batchStats& stats, ProgressBar* bar, const LineSink& report) {
  const JobDone done = [&](const batchJob& job, Status st, JobFailure kind) {
    // Halt is reached only for an EndsRun failure, and its true for the first caller picks the one
    // such failure that is reported.
    if (!st && (kind == JobFailure::JobOnly || jobs.Halt())) {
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
    } else {
      stats.processed.fetch_add(1, std::memory_order_relaxed);
    }
    if (bar != nullptr) bar->Add();
  };
  const std::unique_ptr<JobRunner> jobRunner = runner(done);
  while (const batchJob* job = jobs.Take(ctx)) jobRunner->Start(*job);
  jobRunner->Finish();
}

BatchOutcome processConcurrentJobs(const Context& ctx, std::span<const batchJob> jobs,
                                   int concurrency, ProgressBar* bar,
                                   const JobRunnerFactory& runner, const LineSink& report) {
  batchStats stats;
  JobQueue queue(jobs);
  // A worker beyond the number of jobs would find the queue empty at once.
  const size_t workerCount = std::min(static_cast<size_t>(std::max(concurrency, 0)), jobs.size());
  {
    // No worker takes a job before all of them run, so that a pool that cannot be started
    // whole is refused before any file is written.
    std::atomic<int> gate{kStarting};
    std::vector<std::jthread> workers;
    std::optional<Error> startFailure;
    try {
      workers.reserve(workerCount);
      for (size_t i = 0; i < workerCount; ++i) {
        const int workerID = static_cast<int>(i);
        workers.emplace_back([&, workerID] {
          gate.wait(kStarting);
          if (gate.load() == kAbort) return;
          batchWorker(ctx, workerID, queue, runner, stats, bar, report);
        });
      }
    } catch (const std::system_error& e) {
      startFailure = Error("failed to start workers: " + ErrnoText(e.code().value()));
    } catch (const std::bad_alloc&) {
      startFailure = Error("failed to start workers: " + ErrnoText(ENOMEM));
    }
    // The store comes before the wake-up, since a waiter sleeps on while it still sees kStarting.
    // After a failed start the threads already made must be let go too, or the join would never
    // end.
    gate.store(startFailure ? kAbort : kGo);
    gate.notify_all();
    workers.clear();  // joins every worker; their counter updates happen-before the loads below
    if (startFailure) return {{}, Fail(std::move(*startFailure))};
  }
  BatchOutcome outcome;
  outcome.counts = {stats.processed.load(), stats.failed.load()};
  outcome.halted = queue.Halted();
  outcome.notTaken = static_cast<int64_t>(queue.NotTaken());
  if (std::optional<Error> why = ctx.Err()) {
    outcome.status = Fail(Wrap("processing interrupted", *why));
  }
  return outcome;
}

}  // namespace quiltmark::cli
