#pragma once

// What the window benchmarks read from outside Qt: one monotonic clock for
// every process of a run, and the memory of a process with all its helpers.

#include <cstdint>
#include <sys/types.h>

namespace quenmark::bench {

// CLOCK_MONOTONIC in nanoseconds: the same clock in every process, so a
// parent can subtract its own spawn time from a child's marks.
std::int64_t MonotonicNs();

struct TreeMemory {
    long hwmKiB = 0; // peak resident size, summed over the processes
    long rssKiB = 0; // resident size now, summed
    long pssKiB = 0; // proportional share now, summed (shared pages counted once)
    int processes = 0;
};

// `root` and every process descended from it (the browser's helpers).
TreeMemory MeasureTree(pid_t root);

} // namespace quenmark::bench
