/*
 * Works out from a job scheduler's environment variables which shard, of how many, this process is
 * to run. ShardFromScheduler picks the scheduler by its index variable and hands the text to
 * fromKubernetes or fromSlurm, which read the count and return an index that starts at 0. Both
 * check their values through number, whose errors quote the variable and its text. A missing count
 * is an error, not a default.
 */
#include "tool/batch/shard_auto.hpp"

#include <charconv>
#include <limits>
#include <optional>
#include <string>

#include "base/quote.hpp"

namespace quiltmark::cli {
namespace {

constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max();

// An empty variable counts as unset, so it leads to the next scheduler, a default or an error
// about the missing variable.
std::optional<std::string> lookup(const EnvLookup& env, std::string_view name) {
  auto text = env(std::string(name));
  if (!text || text->empty()) return std::nullopt;
  return text;
}

Error failure(const std::string& what) {
  return Error("--shard auto: " + what);
}

std::string span(uint64_t lo, uint64_t hi) {
  return std::to_string(lo) + " to " + std::to_string(hi);
}

// The variable's whole number, from `lo` to `hi` (`range` says so in the message). A sign
// other than a leading "-" or anything around the digits makes it no number; a negative one
// is a number out of range.
Result<uint64_t> number(std::string_view name, const std::string& text, uint64_t lo, uint64_t hi,
                        const std::string& range) {
  const std::string quoted = std::string(name) + "=" + util::Quote(text);
  std::string_view digits = text;
  // from_chars takes no minus for an unsigned type, so it is removed by hand: "-3" is reported as
  // out of range, "-" and "+3" as no number.
  const bool negative = digits.starts_with('-');
  if (negative) digits.remove_prefix(1);
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // On overflow from_chars still moves ptr past all the digits, so a huge number with letters
  // after it is reported as no number.
  const bool tooLarge = ec == std::errc::result_out_of_range;
  if (digits.empty() || ptr != digits.data() + digits.size() || (ec != std::errc() && !tooLarge)) {
    return Fail(failure(quoted + " is not a number"));
  }
  if (negative || tooLarge || value < lo || value > hi) {
    return Fail(failure(quoted + " is out of range (" + range + ")"));
  }
  return value;
}

Result<uint64_t> number(std::string_view name, const std::string& text, uint64_t lo, uint64_t hi) {
  return number(name, text, lo, hi, span(lo, hi));
}

Result<Shard> fromKubernetes(const EnvLookup& env, const std::string& indexText) {
  const auto countText = lookup(env, kJobShardsVar);
  if (!countText) {
    return Fail(failure(std::string(kJobIndexVar) + " is set but " + std::string(kJobShardsVar) +
                        " is not; set it to the Job's completions"));
  }
  // A count of at least 1 keeps *count - 1 from wrapping around; a count of 4 allows indexes 0 to
  // 3.
  auto count = number(kJobShardsVar, *countText, 1, kMost);
  if (!count) return Fail(count.error());
  auto index = number(kJobIndexVar, indexText, 0, *count - 1);
  if (!index) return Fail(index.error());
  return Shard{*index, *count};
}

Result<Shard> fromSlurm(const EnvLookup& env, const std::string& idText) {
  const auto countText = lookup(env, kSlurmCountVar);
  if (!countText) {
    return Fail(failure(std::string(kSlurmIdVar) + " is set but " + std::string(kSlurmCountVar) +
                        " is not"));
  }
  auto count = number(kSlurmCountVar, *countText, 1, kMost);
  if (!count) return Fail(count.error());
  uint64_t first = 0, step = 1;
  if (const auto text = lookup(env, kSlurmMinVar)) {
    auto v = number(kSlurmMinVar, *text, 0, kMost);
    if (!v) return Fail(v.error());
    first = *v;
  }
  if (const auto text = lookup(env, kSlurmStepVar)) {
    auto v = number(kSlurmStepVar, *text, 1, kMost);
    if (!v) return Fail(v.error());
    step = *v;
  }
  // The array's last index, first + (count - 1) * step; an array past the largest number
  // ends there.
  uint64_t last = kMost;
  // First 10, step 5 and count 4 give 10 + 3 * 5 = 25. If either operation overflows, last stays
  // at kMost.
  if (uint64_t run = 0; !__builtin_mul_overflow(*count - 1, step, &run)) {
    if (uint64_t end = 0; !__builtin_add_overflow(first, run, &end)) last = end;
  }
  const std::string range =
      span(first, last) + (step > 1 ? ", in steps of " + std::to_string(step) : "");
  auto id = number(kSlurmIdVar, idText, first, last, range);
  if (!id) return Fail(id.error());
  // With ids 10, 15, 20 and 25, an id of 21 lies within the bounds but belongs to no shard, while
  // 20 becomes shard (20 - 10) / 5 = 2. A step of at least 1 was required above, so there is no
  // division by zero.
  if ((*id - first) % step != 0) {
    return Fail(failure(std::string(kSlurmIdVar) + "=" + util::Quote(idText) +
                        " is out of range (" + range + ")"));
  }
  return Shard{(*id - first) / step, *count};
}

}  // namespace

Result<Shard> ShardFromScheduler(const EnvLookup& env) {
  // This index wins when both are set, and an error from its branch is returned without trying the
  // other.
  if (const auto index = lookup(env, kJobIndexVar)) return fromKubernetes(env, *index);
  if (const auto id = lookup(env, kSlurmIdVar)) return fromSlurm(env, *id);
  return Fail(failure("no shard variables set (" + std::string(kJobIndexVar) + " with " +
                      std::string(kJobShardsVar) + ", or " + std::string(kSlurmIdVar) + " with " +
                      std::string(kSlurmCountVar) + ")"));
}

}  // namespace quiltmark::cli
