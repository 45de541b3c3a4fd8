#pragma once
// The batch command: one identicon file per line of an input file, made by a pool of workers
// that share one generator.

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "quiltmark/generator.hpp"
#include "tool/batch/batch_input.hpp"
#include "tool/batch/batch_pool.hpp"
#include "tool/config/format_flag.hpp"

namespace quiltmark::cli {

class Tool;

// Adds `batch <input-file>` with its options --output-dir and --concurrency.
void registerBatchCommand(Tool& tool);

// The icon of one job as the bytes of its file.
Result<std::vector<uint8_t>> renderJob(const batchJob& job, const Generator& generator,
                                       const OutputFormat& output);

// How many written files may wait, open, to be named (by all workers together), within the
// process's limit of open descriptors (between 1 and 4096).
size_t maxWaitingFiles();

// Where and how a batch writes its files.
struct BatchWrite {
  int outputDirFd;  // the output directory, open for reading
  const Generator& generator;
  const OutputFormat& output;
  bool skipExisting = false;  // leave a file that is there already, and count it as skipped
};

// The worker pool (runJobPool) with the work of a batch for every job, on `workers` (at least
// one) workers: the icon is made (renderJob)
// and its file goes by its name into the output directory, replacing a file there whole or not
// at all, made durable through one shared Flusher (DurableFiles) instead of one by one; a job
// is counted once its file's name is durable. Files of jobs taken before an interrupt are
// still put in place. An output directory that takes no more files (its file system full,
// over quota or read-only, or new files in it refused: TakesNoMoreFiles) ends the run: no
// further job is taken.
BatchOutcome processConcurrentJobs(const Context& ctx, const JobSource& source,
                                   const BatchWrite& write, size_t workers, ProgressBar* bar,
                                   const LineSink& report, const JobObserver& observer = nullptr);

// Creates the directory and its missing parents with `mode` (the file-creation mask
// applies); an existing directory is accepted.
Status makeDirectories(const std::string& path, mode_t mode);

}  // namespace quiltmark::cli
