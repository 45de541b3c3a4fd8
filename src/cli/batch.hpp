#pragma once
// The batch command: one identicon file per line of an input file, made by a pool of workers
// that share one generator.

#include <sys/types.h>

#include <span>

#include "cli/batch_input.hpp"
#include "cli/batch_pool.hpp"
#include "cli/types.hpp"
#include "quiltmark/generator.hpp"

namespace quiltmark::cli {

// The number of logical processors this process may run on (at least 1).
int defaultConcurrency();

// Generates, renders and writes one job's file; the file is replaced whole or not at all.
Status processJob(const batchJob& job, const Generator& generator, const FormatFlag& format);

// processConcurrentJobs with processJob as the work of every job.
BatchOutcome processConcurrentJobs(const Context& ctx, std::span<const batchJob> jobs,
                                   const Generator& generator, const FormatFlag& format,
                                   int concurrency, ProgressBar* bar, const LineSink& report);

// Creates the directory and its missing parents with `mode` (the file-creation mask
// applies); an existing directory is accepted.
Status makeDirectories(const std::string& path, mode_t mode);

}  // namespace quiltmark::cli
