/*
 * Checks how a shard's index and count are worked out from the variables that a Kubernetes indexed
 * Job or a Slurm job array gives each of its tasks. Variables come from a map through a lookup
 * function, so a case needs no change to the process environment. One table pairs accepted sets
 * with the share they must give, the other pairs refused sets with the full error text. Both go
 * through the same helper, and together they fix which scheduler wins, the defaults and the
 * limits.
 */
#include "tool/batch/shard_auto.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quiltmark::cli {
namespace {

using Vars = std::map<std::string, std::string>;

// The lookup answers nullopt for a name the map lacks and the stored text, even an empty one, for
// a name it has, so a case can tell unset from set to nothing. It holds vars by reference and must
// not be used after the map is gone.
Result<Shard> shardFrom(const Vars& vars) {
  return ShardFromScheduler([&vars](const std::string& name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  });
}

// The index is a position counted from 0, not the task's ID: (ID - MIN) / STEP, with MIN taken as
// 0 and STEP as 1 when unset. ID 5 with MIN 1 and STEP 2 gives (5 - 1) / 2 = 2.
TEST(ShardAutoTest, TakesTheShareFromTheSchedulersVariables) {
  struct Case {
    Vars vars;
    uint64_t index, count;
  };
  const std::vector<Case> cases = {
      {{{"JOB_COMPLETION_INDEX", "3"}, {"QUILTMARK_SHARDS", "4"}}, 3, 4},
      {{{"JOB_COMPLETION_INDEX", "0"}, {"QUILTMARK_SHARDS", "1"}}, 0, 1},
      // A pod that also sees a Slurm task's variables is a Kubernetes one.
      {{{"JOB_COMPLETION_INDEX", "1"},
        {"QUILTMARK_SHARDS", "2"},
        {"SLURM_ARRAY_TASK_ID", "5"},
        {"SLURM_ARRAY_TASK_COUNT", "8"}},
       1,
       2},
      // A variable set to nothing is not set.
      {{{"JOB_COMPLETION_INDEX", ""},
        {"SLURM_ARRAY_TASK_ID", "1"},
        {"SLURM_ARRAY_TASK_COUNT", "2"}},
       1,
       2},
      {{{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, 2, 4},
      // --array=1-4: the first task is shard 0.
      {{{"SLURM_ARRAY_TASK_ID", "4"},
        {"SLURM_ARRAY_TASK_COUNT", "4"},
        {"SLURM_ARRAY_TASK_MIN", "1"}},
       3,
       4},
      // --array=1-7:2 runs the tasks 1, 3, 5 and 7.
      {{{"SLURM_ARRAY_TASK_ID", "5"},
        {"SLURM_ARRAY_TASK_COUNT", "4"},
        {"SLURM_ARRAY_TASK_MIN", "1"},
        {"SLURM_ARRAY_TASK_STEP", "2"}},
       2,
       4},
  };
  for (const auto& c : cases) {
    const auto shard = shardFrom(c.vars);
    // Stops before the value of a failed result is read below.
    ASSERT_TRUE(shard) << shard.error().Message();
    EXPECT_EQ(shard->index, c.index);
    EXPECT_EQ(shard->count, c.count);
  }
}

// Signs and blanks matter: "-1" is a number out of range, while "+1", " 1" and "4 " are not
// numbers. The last Slurm ID is MIN + (COUNT - 1) * STEP, so 1 + 3 * 2 = 7, and ID 4 is refused
// for falling between steps.
TEST(ShardAutoTest, RefusesMissingOrBadVariablesNamingThem) {
  // Also expected when only the two counts are set, since the index or task ID is what selects a
  // scheduler.
  const std::string none =
      "--shard auto: no shard variables set (JOB_COMPLETION_INDEX with QUILTMARK_SHARDS, or "
      "SLURM_ARRAY_TASK_ID with SLURM_ARRAY_TASK_COUNT)";
  // The upper end is the largest uint64_t; 0 is refused for a count and for a step.
  const std::string all = "1 to 18446744073709551615";
  struct Case {
    Vars vars;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, none},
      {{{"QUILTMARK_SHARDS", "4"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, none},
      {{{"JOB_COMPLETION_INDEX", "x"}, {"QUILTMARK_SHARDS", "4"}},
       "--shard auto: JOB_COMPLETION_INDEX=\"x\" is not a number"},
      {{{"JOB_COMPLETION_INDEX", "4"}, {"QUILTMARK_SHARDS", "4"}},
       "--shard auto: JOB_COMPLETION_INDEX=\"4\" is out of range (0 to 3)"},
      {{{"JOB_COMPLETION_INDEX", "-1"}, {"QUILTMARK_SHARDS", "4"}},
       "--shard auto: JOB_COMPLETION_INDEX=\"-1\" is out of range (0 to 3)"},
      {{{"JOB_COMPLETION_INDEX", "+1"}, {"QUILTMARK_SHARDS", "4"}},
       "--shard auto: JOB_COMPLETION_INDEX=\"+1\" is not a number"},
      {{{"JOB_COMPLETION_INDEX", " 1"}, {"QUILTMARK_SHARDS", "4"}},
       "--shard auto: JOB_COMPLETION_INDEX=\" 1\" is not a number"},
      {{{"JOB_COMPLETION_INDEX", "1"}},
       "--shard auto: JOB_COMPLETION_INDEX is set but QUILTMARK_SHARDS is not; set it to the "
       "Job's completions"},
      {{{"JOB_COMPLETION_INDEX", "0"}, {"QUILTMARK_SHARDS", "0"}},
       "--shard auto: QUILTMARK_SHARDS=\"0\" is out of range (" + all + ")"},
      {{{"JOB_COMPLETION_INDEX", "0"}, {"QUILTMARK_SHARDS", "99999999999999999999"}},
       "--shard auto: QUILTMARK_SHARDS=\"99999999999999999999\" is out of range (" + all + ")"},
      {{{"JOB_COMPLETION_INDEX", "0"}, {"QUILTMARK_SHARDS", "4 "}},
       "--shard auto: QUILTMARK_SHARDS=\"4 \" is not a number"},
      {{{"SLURM_ARRAY_TASK_ID", "3"}},
       "--shard auto: SLURM_ARRAY_TASK_ID is set but SLURM_ARRAY_TASK_COUNT is not"},
      {{{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_COUNT", "three"}},
       "--shard auto: SLURM_ARRAY_TASK_COUNT=\"three\" is not a number"},
      {{{"SLURM_ARRAY_TASK_ID", "0"},
        {"SLURM_ARRAY_TASK_COUNT", "4"},
        {"SLURM_ARRAY_TASK_MIN", "1"}},
       "--shard auto: SLURM_ARRAY_TASK_ID=\"0\" is out of range (1 to 4)"},
      {{{"SLURM_ARRAY_TASK_ID", "5"},
        {"SLURM_ARRAY_TASK_COUNT", "4"},
        {"SLURM_ARRAY_TASK_MIN", "1"}},
       "--shard auto: SLURM_ARRAY_TASK_ID=\"5\" is out of range (1 to 4)"},
      {{{"SLURM_ARRAY_TASK_ID", "4"},
        {"SLURM_ARRAY_TASK_COUNT", "4"},
        {"SLURM_ARRAY_TASK_MIN", "1"},
        {"SLURM_ARRAY_TASK_STEP", "2"}},
       "--shard auto: SLURM_ARRAY_TASK_ID=\"4\" is out of range (1 to 7, in steps of 2)"},
      {{{"SLURM_ARRAY_TASK_ID", "1"},
        {"SLURM_ARRAY_TASK_COUNT", "4"},
        {"SLURM_ARRAY_TASK_MIN", "a"}},
       "--shard auto: SLURM_ARRAY_TASK_MIN=\"a\" is not a number"},
      {{{"SLURM_ARRAY_TASK_ID", "1"},
        {"SLURM_ARRAY_TASK_COUNT", "4"},
        {"SLURM_ARRAY_TASK_STEP", "0"}},
       "--shard auto: SLURM_ARRAY_TASK_STEP=\"0\" is out of range (" + all + ")"},
  };
  for (const auto& c : cases) {
    const auto shard = shardFrom(c.vars);
    ASSERT_FALSE(shard) << c.message;
    EXPECT_EQ(shard.error().Message(), c.message);
  }
}

}  // namespace
}  // namespace quiltmark::cli
