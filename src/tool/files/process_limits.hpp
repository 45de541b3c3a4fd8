#pragma once
// What this process may use of the machine: its processors and its open descriptors.

namespace quiltmark::cli {

// The number of logical processors this process may run on (at least 1).
int defaultConcurrency();

// Lets the process open as many descriptors as its hard limit allows (the soft limit is often
// far lower), so that many files or connections can be open at once.
void raiseOpenFileLimit();

}  // namespace quiltmark::cli
