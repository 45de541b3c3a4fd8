#pragma once
// `--shard auto`: the run's share taken from the variables that a job array's scheduler sets
// in each of its tasks, so that a task needs no script of its own to work out K/N.

#include <string_view>

#include "quiltmark/errors.hpp"
#include "tool/app/option_table.hpp"
#include "tool/batch/batch_input.hpp"

namespace quiltmark::cli {

// The word that asks for it in place of K/N.
inline constexpr std::string_view kShardAuto = "auto";

// A Kubernetes indexed Job gives each pod its index; the count is the Job's `completions`,
// which the pod does not see, so the Job passes it.
inline constexpr std::string_view kJobIndexVar = "JOB_COMPLETION_INDEX";
inline constexpr std::string_view kJobShardsVar = "QUILTMARK_SHARDS";
// A Slurm array task sees its own index, the array's count, first index and step.
inline constexpr std::string_view kSlurmIdVar = "SLURM_ARRAY_TASK_ID";
inline constexpr std::string_view kSlurmCountVar = "SLURM_ARRAY_TASK_COUNT";
inline constexpr std::string_view kSlurmMinVar = "SLURM_ARRAY_TASK_MIN";
inline constexpr std::string_view kSlurmStepVar = "SLURM_ARRAY_TASK_STEP";

// The share from the variables that `env` gives (a variable set to nothing counts as not
// set). A Kubernetes index wins over a Slurm one: K = JOB_COMPLETION_INDEX and
// N = QUILTMARK_SHARDS; otherwise K = (SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN) /
// SLURM_ARRAY_TASK_STEP (the first index 0 and the step 1 when not set) and
// N = SLURM_ARRAY_TASK_COUNT. Every failure is one line starting "--shard auto: " that names
// the variable: none set, one of a pair missing, a text that is no whole number, or a number
// out of its range.
Result<Shard> ShardFromScheduler(const EnvLookup& env);

}  // namespace quiltmark::cli
