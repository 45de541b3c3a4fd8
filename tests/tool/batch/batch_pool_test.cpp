/*
 * Runs the job pool with small runners in place of real work and checks its accounting: which jobs
 * start, how outcomes are counted, and where failure lines go. A runner receives jobs through
 * Start and reports each one through the JobDone callback, either at once or later from Finish.
 * Test callbacks run on several worker threads, so what they share is atomic or guarded by a
 * mutex. The cancellation and halting tests assert bounds where the exact count depends on
 * scheduling.
 */
#include "tool/batch/batch_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "tool/batch/captured_stream.hpp"

namespace quiltmark::cli {
namespace {

std::vector<batchJob> makeJobs(int n) {
  std::vector<batchJob> jobs;
  for (int i = 0; i < n; ++i) {
    // The value is the index in decimal, so a callback can parse it back to tell which job it has.
    jobs.push_back({std::to_string(i), std::to_string(i), 8, static_cast<uint64_t>(i)});
  }
  return jobs;
}

// Lines reported by the workers, from any thread.
struct Lines {
  std::mutex mu;
  std::string all;
  // The returned sink points at this object, which must therefore outlive the pool run that uses
  // it.
  LineSink sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mu);
      all += line;
    };
  }
  std::string text() {
    std::lock_guard lock(mu);
    return all;
  }
};

using Captured = CapturedStream;

// Finishes each job as soon as `process` returns.
class ImmediateRunner final : public JobRunner {
 public:
  using Process = std::function<Status(const batchJob&)>;
  // Both callables are kept by reference and must outlive the runner. In runEach the process
  // function belongs to the caller and stays alive until runJobPool returns.
  ImmediateRunner(const Process& process, const JobDone& done) : process_(process), done_(done) {}
  void Start(const batchJob& job) override { done_(job, JobOutcome{process_(job)}); }
  void Finish() override {}

 private:
  const Process& process_;
  const JobDone& done_;
};

// The pool over runners that process each job at once.
BatchOutcome runEach(const Context& ctx, const std::vector<batchJob>& jobs, int concurrency,
                     ProgressBar* bar, const ImmediateRunner::Process& process,
                     const LineSink& report) {
  return runJobPool(
      ctx, JobsFrom(jobs), concurrency, bar,
      [&](const JobDone& done) { return std::make_unique<ImmediateRunner>(process, done); },
      report);
}

TEST(BatchPoolConcurrencyTest, EveryJobRunsExactlyOnce) {
  const auto jobs = makeJobs(2000);
  std::vector<std::atomic<int>> runs(jobs.size());
  std::mutex mu;
  std::set<std::thread::id> threads;
  Lines err;
  const auto outcome = runEach(
      Context::WithCancel(), jobs, 6, nullptr,
      [&](const batchJob& job) {
        // Counts per job rather than in total, so that one job run twice cannot hide another that
        // was skipped.
        runs[std::stoul(job.value)].fetch_add(1);
        std::lock_guard lock(mu);
        threads.insert(std::this_thread::get_id());
        return Status{};
      },
      err.sink());
  ASSERT_TRUE(outcome.status);
  EXPECT_EQ(outcome.counts.processed, 2000);
  EXPECT_EQ(outcome.counts.failed, 0);
  for (size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
  // An upper bound only, since a worker may find no job left by the time it starts.
  EXPECT_LE(threads.size(), 6u);
  EXPECT_EQ(err.text(), "");
}

TEST(BatchPoolConcurrencyTest, FailuresAreCountedAndReportedPerJob) {
  auto jobs = makeJobs(10);
  jobs[3].value = "bad \"one\"";
  jobs[7].value = "bad\ttwo";
  Lines err;
  // A single worker fixes both the order of the lines and the worker number in them. The quote and
  // the tab in the values show that the report escapes them.
  const auto outcome = runEach(
      Context::Background(), jobs, 1, nullptr,
      [](const batchJob& job) {
        if (job.value.starts_with("bad")) return Status(Fail(Error("inner reason")));
        return Status{};
      },
      err.sink());
  ASSERT_TRUE(outcome.status);
  EXPECT_EQ(outcome.counts.processed, 8);
  EXPECT_EQ(outcome.counts.failed, 2);
  EXPECT_EQ(err.text(),
            "Worker 0 failed to process \"bad \\\"one\\\"\": inner reason\n"
            "Worker 0 failed to process \"bad\\ttwo\": inner reason\n");
}

TEST(BatchPoolConcurrencyTest, ProgressAdvancesOncePerJobFailuresIncluded) {
  const auto jobs = makeJobs(300);
  Lines err;
  Captured display;
  ProgressBar bar(static_cast<int64_t>(jobs.size()), "p", display.f);
  const auto outcome = runEach(
      Context::Background(), jobs, 4, &bar,
      [](const batchJob& job) { return job.value == "5" ? Status(Fail(Error("nope"))) : Status{}; },
      err.sink());
  ASSERT_TRUE(outcome.status);
  EXPECT_EQ(bar.Current(), 300);
  EXPECT_NE(display.text().find("(300/300"), std::string::npos);
  // With a display the failure line goes through it, not straight to the error stream.
  EXPECT_EQ(err.text(), "");
  // Any of the four workers may take job 5, so the line is matched in two parts around the worker
  // number.
  EXPECT_NE(display.text().find("Worker "), std::string::npos);
  EXPECT_NE(display.text().find(" failed to process \"5\": nope\n"), std::string::npos);
}

TEST(BatchPoolConcurrencyTest, CancellationStopsTakingJobsAndFinishesStartedOnes) {
  constexpr int kWorkers = 4;
  const auto jobs = makeJobs(1000);
  const Context ctx = Context::WithCancel();
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  std::atomic<int> startedAfterCancel{0};
  std::atomic<bool> canceled{false};
  std::atomic<int> finished{0};

  // Declared after the state it captures, so it is joined before that state is destroyed.
  std::jthread canceller([&] {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return started >= 20; });
    ctx.Cancel();
    // Set only after Cancel has returned, so a job that sees the flag was started with the context
    // already cancelled. In the reverse order, jobs taken between the two steps would be counted
    // too and could exceed one per worker.
    canceled = true;
  });
  const auto outcome = runEach(
      ctx, jobs, kWorkers, nullptr,
      [&](const batchJob&) {
        if (canceled) startedAfterCancel.fetch_add(1);
        {
          std::lock_guard lock(mu);
          ++started;
        }
        cv.notify_all();
        // Makes the run long enough to interrupt: 1000 jobs of at least 200 microseconds on 4
        // workers need 50 ms or more.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        finished.fetch_add(1);
        return Status{};
      },
      nullptr);
  ASSERT_FALSE(outcome.status);
  EXPECT_EQ(outcome.status.error().Message(), "processing interrupted: context canceled");
  EXPECT_TRUE(outcome.status.error().Is<ErrCanceled>());
  // Every job that started was finished and counted; at most one per worker can slip in
  // between a worker's check and its take.
  EXPECT_EQ(outcome.counts.processed, finished.load());
  // The canceller waits for 20 starts, and started jobs are finished and counted.
  EXPECT_GE(outcome.counts.processed, 20);
  EXPECT_LE(startedAfterCancel.load(), kWorkers);
  EXPECT_LT(outcome.counts.processed, 1000);
}

// Finishes its jobs four at a time, as the file groups do; from job 10 on every job fails in
// a way that ends the run.
class BatchedRunner final : public JobRunner {
 public:
  explicit BatchedRunner(const JobDone& done) : done_(done) {}
  void Start(const batchJob& job) override {
    // Keeps only the address, so the job must stay alive until Finish has reported it.
    open_.push_back(&job);
    if (open_.size() == 4) Finish();
  }
  // Called from Start when four jobs are open, and also the way to report a last group of fewer
  // than four. Clearing the list afterwards keeps a later call from reporting the same jobs again.
  void Finish() override {
    for (const batchJob* job : open_) {
      if (std::stoi(job->value) >= 10) {
        done_(*job, JobOutcome{Fail(Error("no space left on device")), JobFailure::EndsRun});
      } else {
        done_(*job, JobOutcome{});
      }
    }
    open_.clear();
  }

 private:
  const JobDone& done_;
  std::vector<const batchJob*> open_;
};

TEST(BatchPoolConcurrencyTest, AFailureThatEndsTheRunIsReportedOnceAndStopsTakingJobs) {
  const auto jobs = makeJobs(1000);
  Lines err;
  const auto outcome = runJobPool(
      Context::Background(), JobsFrom(jobs), 3, nullptr,
      [](const JobDone& done) { return std::make_unique<BatchedRunner>(done); }, err.sink());
  // A halted run is no error in status; the halted flag alone tells it apart from a complete one.
  ASSERT_TRUE(outcome.status);
  EXPECT_TRUE(outcome.halted);
  EXPECT_GE(outcome.counts.failed, 1);
  // Every job taken was counted; only the workers' open jobs ran on.
  EXPECT_EQ(static_cast<uint64_t>(outcome.counts.processed + outcome.counts.failed), outcome.taken);
  // Jobs 0 to 9 succeed, and a worker that takes a later one fails it within its group of four. If
  // each worker stops there, at most 10 + 3 * 4 = 22 jobs are taken, so 100 leaves ample room.
  EXPECT_LT(outcome.taken, 100u);
  const std::string lines = err.text();
  // Several jobs can fail this way, but only one line is printed; the others show up in the count
  // alone.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  EXPECT_NE(lines.find(": no space left on device\n"), std::string::npos) << lines;
}

TEST(BatchPoolConcurrencyTest, AnAlreadyCancelledRunStartsNothing) {
  const Context ctx = Context::WithCancel();
  ctx.Cancel();
  std::atomic<int> calls{0};
  const auto outcome = runEach(
      ctx, makeJobs(50), 3, nullptr,
      [&](const batchJob&) {
        calls.fetch_add(1);
        return Status{};
      },
      nullptr);
  EXPECT_FALSE(outcome.status);
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(outcome.counts.processed + outcome.counts.failed, 0);
}

}  // namespace
}  // namespace quiltmark::cli
