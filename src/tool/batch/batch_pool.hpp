#pragma once
// The batch worker pool: a feeder reads jobs from their source into a bounded queue, and a
// fixed set of workers takes them off it until the source is exhausted or the run's
// cancellation fires. A job that has started always finishes.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "quiltmark/context.hpp"
#include "quiltmark/errors.hpp"
#include "tool/batch/batch_input.hpp"
#include "tool/batch/progress.hpp"

namespace quiltmark::cli {

struct batchStats {
  std::atomic<int64_t> processed{0};
  std::atomic<int64_t> failed{0};
  std::atomic<int64_t> skipped{0};
};

struct BatchCounts {
  int64_t processed = 0;
  int64_t failed = 0;
  int64_t skipped = 0;
};

struct BatchOutcome {
  BatchCounts counts;
  // "processing interrupted: context canceled" after a cancellation, or the source's error.
  Status status;
  // Whether a failure ended the run early (JobFailure::EndsRun).
  bool halted = false;
  uint64_t taken = 0;  // jobs handed to workers
};

// How a failed job bears on the rest of the run: it fails alone, or no later job could succeed
// either (the output takes no more files), so that no further job is taken.
enum class JobFailure { JobOnly, EndsRun };

// How one job ended.
struct JobOutcome {
  Status status;  // its failure, if any
  JobFailure failure = JobFailure::JobOnly;
  bool skipped = false;  // its file was there already and was left as it was
  uint64_t bytes = 0;    // the size of the file written
};

// Receives the outcome of one job: counts it, reports a failure, advances the display.
using JobDone = std::function<void(const batchJob&, JobOutcome)>;

// Told of every job that ended, from the worker that ran it (so from several threads at once).
using JobObserver = std::function<void(const batchJob&, const JobOutcome&)>;

// The jobs in order, or none at the end; called by the pool's feeder alone.
using JobSource = std::function<Result<std::optional<batchJob>>(const Context&)>;

// The jobs between the feeder and the workers, first in first out, at most `capacity` at once.
class JobQueue {
 public:
  explicit JobQueue(size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

  // Waits for room; false (and the job dropped) once the queue is halted or ctx is cancelled.
  // Once the queue is full, it waits until it is down to half, so that the feeder is woken
  // once for every half a queue of jobs taken rather than for every job.
  bool Put(batchJob job, const Context& ctx);
  // No more jobs will be put.
  void Close();
  // The next job, or nullptr once the queue is closed and empty, halted, or ctx is cancelled;
  // after the cancellation or the halt no job is handed out.
  std::unique_ptr<batchJob> Take(const Context& ctx);
  // Stops handing out jobs. True for the first caller only.
  bool Halt();
  bool Halted() const { return halted_.load(std::memory_order_relaxed); }
  uint64_t Taken() const;

 private:
  const size_t capacity_;
  const size_t refillAt_ = capacity_ / 2;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::deque<batchJob> jobs_;
  bool closed_ = false;
  uint64_t taken_ = 0;
  std::atomic<bool> halted_{false};
};

// One worker's way of running jobs. It may finish a job only after later ones have started
// (files made durable together): Start is called for each job taken, Finish once after the
// last one, and between them they call `done` exactly once for every started job; a job stays
// alive until then.
class JobRunner {
 public:
  virtual ~JobRunner() = default;
  virtual void Start(const batchJob& job) = 0;
  virtual void Finish() = 0;
};

// Makes one worker's runner; called on that worker's thread, which alone uses the runner.
using JobRunnerFactory = std::function<std::unique_ptr<JobRunner>(const JobDone& done)>;

// One worker's loop: take, start, and at the end finish what is still open; each job's
// outcome is counted, advances the display and goes to `observer` (if set). A failed job is
// reported as "Worker %d failed to process %q: %v" through the display when there is one,
// else to `report`, which several workers may call at once. After a cancellation no job is
// taken, and the jobs already started are still finished. The first failure that ends the run
// halts the queue and is reported; those of jobs already under way are only counted.
void batchWorker(const Context& ctx, int workerID, JobQueue& jobs, const JobRunnerFactory& runner,
                 batchStats& stats, ProgressBar* bar, const LineSink& report,
                 const JobObserver& observer = nullptr);

// Runs the jobs of `source` on `workers` workers (at least one) and waits for all of them to
// end; the counters are read only then. bar and observer may be null. If not every worker can
// be started, none takes a job, and the outcome is "failed to start workers: <reason>".
BatchOutcome runJobPool(const Context& ctx, const JobSource& source, size_t workers,
                        ProgressBar* bar, const JobRunnerFactory& runner, const LineSink& report,
                        const JobObserver& observer = nullptr);

// A source that hands out copies of `jobs` in order.
JobSource JobsFrom(std::vector<batchJob> jobs);

}  // namespace quiltmark::cli
