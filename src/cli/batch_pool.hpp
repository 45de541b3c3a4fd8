#pragma once
// The batch worker pool: a fixed set of workers takes jobs off one queue until it is empty or
// the run's cancellation fires. A job that has started always finishes.

#include <atomic>
#include <cstdint>
#include <functional>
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
};

// Every job is handed out exactly once, in list order. All jobs are known before the first
// is taken, so the queue is a cursor over the list: taking is one atomic add, and closing is
// the cursor running past the end.
class JobQueue {
 public:
  explicit JobQueue(std::span<const batchJob> jobs) : jobs_(jobs) {}
  // The next job, or nullptr once the queue is drained or ctx is cancelled; after the
  // cancellation no job is handed out.
  const batchJob* Take(const Context& ctx);

 private:
  std::span<const batchJob> jobs_;
  std::atomic<size_t> next_{0};
};

using JobProcessor = std::function<Status(const batchJob&)>;

// One worker's loop: take, process, count, advance the display. A failed job is reported as
// "Worker %d failed to process %q: %v" through the display when there is one, else to
// `report`, which several workers may call at once.
void batchWorker(const Context& ctx, int workerID, JobQueue& jobs, const JobProcessor& process,
                 batchStats& stats, ProgressBar* bar, const LineSink& report);

// Runs the jobs on `concurrency` workers and waits for all of them to end; the counters are
// read only then. bar may be null.
BatchOutcome processConcurrentJobs(const Context& ctx, std::span<const batchJob> jobs,
                                   int concurrency, ProgressBar* bar, const JobProcessor& process,
                                   const LineSink& report);

}  // namespace quiltmark::cli
