#pragma once

// Device memory of the current CUDA device, released with the object (builds with GPU support only).

#include "image/ImageFFTGpu.h"

#include <cuda_runtime_api.h>

#include <cstddef>

struct GpuDeviceMemory {
    void* pointer = nullptr;

    GpuDeviceMemory() = default;
    GpuDeviceMemory(const GpuDeviceMemory&) = delete;
    GpuDeviceMemory& operator=(const GpuDeviceMemory&) = delete;
    ~GpuDeviceMemory() {
        if (pointer != nullptr) {
            cudaFree(pointer);
        }
    }

    // cudaMalloc, checked: a failure raises the CUDA failure naming `run`.
    void allocate(std::size_t bytes, const char* run) {
        QUILLON_CUDA_CHECK(static_cast<int>(cudaMalloc(&pointer, bytes)), run);
    }
    float* floats() const { return static_cast<float*>(pointer); }
};
