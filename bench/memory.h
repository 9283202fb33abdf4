#pragma once
// The process's resident memory, read the same way by the benchmarks and the window probe.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <stdexcept>
#include <string>

namespace ims::bench {

// The resident bytes of this process now.
inline std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The most resident memory since the last reset (VmHWM after clear_refs 5), and the exact
// resident size read at the moments a measured action holds the most (each of its steps done,
// nothing of it yet given back), whichever is more. The kernel records its high-water mark
// only as pages are unmapped, and from per-CPU counts that may lag the true size by a few
// hundred kilobytes: at a table of 10,000 rows, VmHWM alone missed a quarter of the peak.
class ResidentPeak {
public:
    ResidentPeak() { reset(); }
    void reset() {
        std::ofstream("/proc/self/clear_refs") << "5";
        highest_ = resident_bytes();
    }
    void note() { highest_ = std::max(highest_, resident_bytes()); }
    std::size_t bytes() {
        note();
        return std::max(highest_, high_water_mark());
    }

private:
    static std::size_t high_water_mark() {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
        throw std::runtime_error("no VmHWM in /proc/self/status");
    }

    std::size_t highest_ = 0;
};

}  // namespace ims::bench
