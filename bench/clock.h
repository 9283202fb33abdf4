#pragma once
// The clock the window figures are read on: the window probe prints the end of its first paint
// on it, and bench_windows subtracts the start of the probe's process read on the same clock.

#include <ctime>

namespace ims::bench {

// The monotonic clock, in nanoseconds.
inline long long monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace ims::bench
