/*
 * Asks the operating system what this process may use, with a fallback wherever a query fails or
 * gives nothing usable.
 */
#include "tool/files/process_limits.hpp"

#include <sched.h>
#include <sys/resource.h>

#include <thread>

namespace quiltmark::cli {

int defaultConcurrency() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts only the processors this process may run on; the fallback may give 0
  // for unknown, which becomes 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

uint64_t openFileLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<uint64_t>(lim.rlim_cur);
}

uint64_t raiseOpenFileLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);  // best effort: callers follow what is allowed
  }
  return openFileLimit();
}

}  // namespace quiltmark::cli
