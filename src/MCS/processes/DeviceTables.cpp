/*
 * Moves raw bytes of the host tables into device memory and frees them again. The caller owns each
 * returned pointer until it passes it to a release function. Without CUDA, copying throws and
 * releasing does nothing.
 */
#include "MCS/processes/DeviceTables.h"

#include "core/ErrorReporting.h"

#include <stdexcept>

#if defined(QUILLON_WITH_CUDA)
#include "MCS/global/global.h"

#include <cuda_runtime_api.h>

void* copyBytesToDevice(const void* host, std::size_t bytes) {
    if (bytes == 0) {
        return nullptr;
    }
    void* device = nullptr;
    HandleError(cudaMalloc(&device, bytes), __FILE__, __LINE__);
    const cudaError_t copied = cudaMemcpy(device, host, bytes, cudaMemcpyHostToDevice);
    // Freed before the error is raised: no caller has the pointer yet, so the allocation would
    // otherwise leak.
    if (copied != cudaSuccess) {
        cudaFree(device);
    }
    HandleError(copied, __FILE__, __LINE__);
    return device;
}

void releaseDeviceBytes(void* device) {
    if (device) {
        HandleError(cudaFree(device), __FILE__, __LINE__);
    }
}

void releaseDeviceBytesQuietly(std::initializer_list<void*> devices) noexcept {
    for (void* device : devices) {
        if (device) {
            // A failed release is logged and the loop goes on, so the remaining arrays are still
            // freed.
            logCudaError(cudaFree(device), __FILE__, __LINE__);
        }
    }
}

#else

void* copyBytesToDevice(const void*, std::size_t) {
    THROW_WITH_STACKTRACE(std::runtime_error, "This build has no GPU support: tables cannot be copied to a GPU");
}

void releaseDeviceBytes(void*) {}

void releaseDeviceBytesQuietly(std::initializer_list<void*>) noexcept {}

#endif
