#include "cli/batch_pool.hpp"

#include <system_error>
#include <thread>

#include "util/quote.hpp"

namespace quiltmark::cli {

const batchJob* JobQueue::Take(const Context& ctx) {
  if (ctx.Err()) return nullptr;
  const size_t i = next_.fetch_add(1, std::memory_order_relaxed);
  return i < jobs_.size() ? &jobs_[i] : nullptr;
}

void batchWorker(const Context& ctx, int workerID, JobQueue& jobs, const JobProcessor& process,
                 batchStats& stats, ProgressBar* bar, const LineSink& report) {
  while (const batchJob* job = jobs.Take(ctx)) {
    if (Status done = process(*job); !done) {
      std::string line = "Worker " + std::to_string(workerID) + " failed to process " +
                         util::Quote(job->value) + ": " + done.error().Message() + "\n";
      if (bar != nullptr) {
        bar->PrintLine(line);
      } else if (report) {
        report(line);
      }
      stats.failed.fetch_add(1, std::memory_order_relaxed);
    } else {
      stats.processed.fetch_add(1, std::memory_order_relaxed);
    }
    if (bar != nullptr) bar->Add();
  }
}

BatchOutcome processConcurrentJobs(const Context& ctx, std::span<const batchJob> jobs,
                                   int concurrency, ProgressBar* bar, const JobProcessor& process,
                                   const LineSink& report) {
  batchStats stats;
  JobQueue queue(jobs);
  {
    std::vector<std::jthread> workers;
    workers.reserve(static_cast<size_t>(concurrency));
    for (int workerID = 0; workerID < concurrency; ++workerID) {
      try {
        workers.emplace_back(
            [&, workerID] { batchWorker(ctx, workerID, queue, process, stats, bar, report); });
      } catch (const std::system_error& e) {
        // Out of threads: the workers already running take the rest of the queue.
        if (workers.empty()) {
          return {{}, Fail(Error(std::string("failed to start workers: ") + e.what()))};
        }
        break;
      }
    }
  }  // joins every worker; their counter updates happen-before the loads below
  BatchOutcome outcome;
  outcome.counts = {stats.processed.load(), stats.failed.load()};
  if (std::optional<Error> why = ctx.Err()) {
    outcome.status = Fail(Wrap("processing interrupted", *why));
  }
  return outcome;
}

}  // namespace quiltmark::cli
