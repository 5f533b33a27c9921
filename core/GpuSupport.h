#pragma once

// What every GPU-capable piece of code shares.
//
// QUILLON_HD marks the small per-element functions that hold a kernel's arithmetic: nvcc compiles them for
// host and device, g++ sees plain inline functions. The OpenMP loop and the CUDA kernel each call the
// same function, so the CPU tests check the GPU maths.

#include <cstdint>
#include <string>
#include <vector>

#if defined(__CUDACC__)
#define QUILLON_HD __host__ __device__
#define QUILLON_DEVICE __device__
#else
#define QUILLON_HD
#define QUILLON_DEVICE
#endif

// True when this build compiled the CUDA code paths.
bool gpuSupportBuilt() noexcept;

// Number of usable CUDA devices; 0 without GPU support, without a driver or without a device. Never throws.
int gpuDeviceCount() noexcept;

// One CUDA device as the settings dialogs show it.
struct GpuDeviceInfo {
    std::string name;
    std::uint64_t totalMemoryBytes = 0;
};

// The usable CUDA devices in index order; empty without GPU support, driver or device. Never throws.
std::vector<GpuDeviceInfo> gpuDevices() noexcept;

// True when at least one CUDA device can be used. Never throws.
inline bool gpuAvailable() noexcept {
    return gpuDeviceCount() > 0;
}

// Why no GPU can be used (for skipped tests and log lines); empty when one can.
std::string gpuUnavailableReason();

// Runs a tiny kernel on the current device and checks its result: a smoke test of the CUDA build.
// Returns false (and never throws) when no GPU can be used.
bool gpuSelfTest() noexcept;
