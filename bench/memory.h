#pragma once
// The process's resident memory, read the same way by the benchmarks and the window probe.

#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace ims::bench {

// The resident bytes of this process now.
inline std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace ims::bench
