#include "core/GpuSupport.h"

#if defined(QUILLON_WITH_CUDA)
#include <cuda_runtime_api.h>
#endif

bool gpuSupportBuilt() noexcept {
#if defined(QUILLON_WITH_CUDA)
    return true;
#else
    return false;
#endif
}

#if defined(QUILLON_WITH_CUDA)

int gpuDeviceCount() noexcept {
    int count = 0;
    // Without a driver every runtime call fails; that simply means there is no GPU.
    if (cudaGetDeviceCount(&count) != cudaSuccess) {
        cudaGetLastError(); // clear the sticky error so later checks do not report it
        return 0;
    }
    return count;
}

std::vector<GpuDeviceInfo> gpuDevices() noexcept {
    std::vector<GpuDeviceInfo> devices;
    try {
        const int count = gpuDeviceCount();
        for (int i = 0; i < count; ++i) {
            cudaDeviceProp properties{};
            if (cudaGetDeviceProperties(&properties, i) != cudaSuccess) {
                cudaGetLastError();
                properties = cudaDeviceProp{};
            }
            devices.push_back({properties.name, static_cast<std::uint64_t>(properties.totalGlobalMem)});
        }
    } catch (...) {
        devices.clear(); // out of memory for a few names: report no device rather than throw
    }
    return devices;
}

std::string gpuUnavailableReason() {
    int count = 0;
    const cudaError_t status = cudaGetDeviceCount(&count);
    if (status != cudaSuccess) {
        cudaGetLastError();
        return std::string("the CUDA runtime reports: ") + cudaGetErrorString(status);
    }
    return count > 0 ? std::string() : std::string("no CUDA device is present");
}

#else

int gpuDeviceCount() noexcept {
    return 0;
}

std::vector<GpuDeviceInfo> gpuDevices() noexcept {
    return {};
}

std::string gpuUnavailableReason() {
    return "this build has no GPU support (no CUDA compiler was found)";
}

bool gpuSelfTest() noexcept {
    return false;
}

#endif
