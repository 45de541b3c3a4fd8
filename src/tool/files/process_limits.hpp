#pragma once
// What this process may use of the machine: its processors and its open descriptors.
#include <cstdint>

namespace quiltmark::cli {

// The number of logical processors this process may run on (at least 1).
int defaultConcurrency();

// The descriptors this process may have open (its soft limit), UINT64_MAX for no limit.
uint64_t openFileLimit();

// Lets the process open as many descriptors as its hard limit allows (the soft limit is often
// far lower), so that many files or connections can be open at once. Gives openFileLimit()
// afterwards.
uint64_t raiseOpenFileLimit();

}  // namespace quiltmark::cli
