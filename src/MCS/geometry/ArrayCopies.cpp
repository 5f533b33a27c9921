/*
 * Allocates, fills and frees the raw byte blocks behind the header's typed templates; the device
 * half is chosen at build time, with or without CUDA.
 */
#include "MCS/geometry/ArrayCopies.h"

#include "MCS/global/global.h"
#include "core/ErrorReporting.h"
#include "core/GpuSupport.h"

#if defined(QUILLON_WITH_CUDA)
#include <cuda_runtime_api.h>
#endif

#include <stdexcept>

namespace arraycopies {

void* hostCopy(const void* values, std::size_t bytes) {
    // malloc(0) may return null, which the check below would take for running out of memory.
    if (bytes == 0) {
        return nullptr;
    }
    void* copy = std::malloc(bytes);
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(copy, values, bytes);
    return copy;
}

#if defined(QUILLON_WITH_CUDA)

void* deviceCopy(const void* values, std::size_t bytes, const char* file, int line) {
    void* copy = nullptr;
    HandleError(cudaMalloc(&copy, bytes), file, line);
    // When the copy fails the caller has no address to release, so the new block is freed here
    // before the error goes on.
    try {
        HandleError(cudaMemcpy(copy, values, bytes, cudaMemcpyHostToDevice), file, line);
    } catch (...) {
        cudaFree(copy);
        throw;
    }
    return copy;
}

void releaseDevice(void* array, const char* file, int line) {
    HandleError(cudaFree(array), file, line);
}

#else

void* deviceCopy(const void*, std::size_t, const char* file, int line) {
    THROW_WITH_STACKTRACE(std::runtime_error, "No device copy is possible in " + std::string(file) + " at " +
                                                  std::to_string(line) + ": " + gpuUnavailableReason());
}

// Nothing to free: deviceCopy always throws in this build.
void releaseDevice(void*, const char*, int) {}

#endif

} // namespace arraycopies
