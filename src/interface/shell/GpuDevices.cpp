/*
 * Answers with the replacement list if one is set, otherwise with the core's list.
 */
#include "interface/shell/GpuDevices.h"

#include <utility>

namespace {
// Only the GUI thread reads or replaces the list.
std::optional<std::vector<GpuDeviceInfo>>& replacedDevices() {
    static std::optional<std::vector<GpuDeviceInfo>> devices;
    return devices;
}
} // namespace

std::vector<GpuDeviceInfo> processingDevices() {
    if (replacedDevices()) {
        return *replacedDevices();
    }
    return gpuDevices();
}

ScopedGpuDevices::ScopedGpuDevices(std::vector<GpuDeviceInfo> devices)
    : previous_(std::exchange(replacedDevices(), std::move(devices))) {}

// Restores the list found at construction, so nested replacements have to end in reverse order.
ScopedGpuDevices::~ScopedGpuDevices() {
    replacedDevices() = std::move(previous_);
}
