#pragma once

// Growth of the process's peak resident memory over a scope: the kernel's VmHWM after resetting it through
// /proc/self/clear_refs, minus the resident memory at the start (after malloc_trim, so that blocks freed by
// earlier runs do not hide this one's growth).

#include <malloc.h>

#include <fstream>
#include <string>

inline long procStatusKilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0) {
            return std::stol(line.substr(key.size() + 1));
        }
    }
    return -1;
}

class PeakMemory {
public:
    PeakMemory() {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5"; // resets VmHWM to the current resident size
        before_ = procStatusKilobytes("VmRSS");
    }
    double grownMiB() const { return static_cast<double>(procStatusKilobytes("VmHWM") - before_) / 1024.0; }

private:
    long before_;
};
