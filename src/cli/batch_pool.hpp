#pragma once
// The batch worker pool: a fixed set of workers takes jobs off one queue until it is empty or
// the run's cancellation fires. A job that has started always finishes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "cli/batch_input.hpp"
#include "cli/progress.hpp"
#include "quiltmark/context.hpp"
#include "quiltmark/errors.hpp"

namespace quiltmark::cli {

struct batchStats {
  std::atomic<int64_t> processed{0};
  std::atomic<int64_t> failed{0};
};

struct BatchCounts {
  int64_t processed = 0;
  int64_t failed = 0;
};

struct BatchOutcome {
  BatchCounts counts;
  Status status;  // "processing interrupted: context canceled" after a cancellation
  // Whether a failure ended the run early (JobFailure::EndsRun), and how many jobs were then
  // never taken.
  bool halted = false;
  int64_t notTaken = 0;
};

// Every job is handed out exactly once, in list order. All jobs are known before the first
// is taken, so the queue is a cursor over the list: taking is one atomic add, and closing is
// the cursor running past the end.
class JobQueue {
 public:
  explicit JobQueue(std::span<const batchJob> jobs) : jobs_(jobs) {}
  // The next job, or nullptr once the queue is drained, halted or ctx is cancelled; after the
  // cancellation or the halt no job is handed out.
  const batchJob* Take(const Context& ctx);
  // Stops handing out jobs. True for the first caller only.
  bool Halt() { return !halted_.exchange(true, std::memory_order_relaxed); }
  bool Halted() const { return halted_.load(std::memory_order_relaxed); }
  // Jobs never handed out.
  size_t NotTaken() const;

 private:
  std::span<const batchJob> jobs_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> halted_{false};
};

// How a failed job bears on the rest of the run: it fails alone, or no later job could succeed
// either (the output takes no more files), so that no further job is taken.
enum class JobFailure { JobOnly, EndsRun };

// Receives the outcome of one job: counts it, reports a failure, advances the display. The
// kind of failure is ignored on success.
using JobDone = std::function<void(const batchJob&, Status, JobFailure)>;

// One worker's way of running jobs. It may finish a job only after later ones have started
// (files put in place in groups): Start is called for each job taken, Finish once after the
// last one, and between them they call `done` exactly once for every started job.
class JobRunner {
 public:
  virtual ~JobRunner() = default;
  virtual void Start(const batchJob& job) = 0;
  virtual void Finish() = 0;
};

// Makes one worker's runner; called on that worker's thread, which alone uses the runner.
using JobRunnerFactory = std::function<std::unique_ptr<JobRunner>(const JobDone& done)>;

// One worker's loop: take, start, and at the end finish what is still open; each job's
// outcome is counted and advances the display. A failed job is reported as
// "Worker %d failed to process %q: %v" through the display when there is one, else to
// `report`, which several workers may call at once. After a cancellation no job is taken,
// and the jobs already started are still finished. The first failure that ends the run halts
// the queue and is reported; those of jobs already under way are only counted.
void batchWorker(const Context& ctx, int workerID, JobQueue& jobs, const JobRunnerFactory& runner,
                 batchStats& stats, ProgressBar* bar, const LineSink& report);

// Runs the jobs on `concurrency` workers (no more than there are jobs) and waits for all of
// them to end; the counters are read only then. bar may be null. If not every worker can be
// started, none takes a job, and the outcome is "failed to start workers: <reason>".
BatchOutcome processConcurrentJobs(const Context& ctx, std::span<const batchJob> jobs,
                                   int concurrency, ProgressBar* bar,
                                   const JobRunnerFactory& runner, const LineSink& report);

}  // namespace quiltmark::cli
