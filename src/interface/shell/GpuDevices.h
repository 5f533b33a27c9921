#pragma once

// The CUDA devices the shell offers for GPU computing. They come from the core GPU support (none without a
// driver); tests replace the list for a while with ScopedGpuDevices, so that the start-up check and the
// settings dialog can be exercised on a machine without a GPU.

#include "core/GpuSupport.h"

#include <optional>
#include <vector>

// The devices in index order.
std::vector<GpuDeviceInfo> processingDevices();

// While it lives, processingDevices() returns the given list instead of asking the CUDA runtime.
class ScopedGpuDevices {
public:
    explicit ScopedGpuDevices(std::vector<GpuDeviceInfo> devices);
    ~ScopedGpuDevices();
    ScopedGpuDevices(const ScopedGpuDevices&) = delete;
    ScopedGpuDevices& operator=(const ScopedGpuDevices&) = delete;

private:
    std::optional<std::vector<GpuDeviceInfo>> previous_;
};
