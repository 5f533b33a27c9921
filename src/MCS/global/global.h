#pragma once

// Small services that every part of the Monte Carlo engine uses: CUDA error checks, device selection and
// reset, memory and run-time reports, the track colour ramp, vector builders and growable arrays.
//
// The CUDA error checks exist only in builds with GPU support; code that calls the CUDA runtime is compiled
// in those builds only, so the CPU paths never reach it.

#include "core/ErrorReporting.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#if defined(QUILLON_WITH_CUDA)
#include <cuda_runtime_api.h>

// Raises std::runtime_error "<CUDA error text> in <file> at <line>" unless error is cudaSuccess. Every CUDA
// allocation, copy, fill and release of the engine passes its result here with its own file and line.
void HandleError(cudaError_t error, const char* file, int line);

// Called right after a kernel launch: raises std::runtime_error prefix + <CUDA error text> + name when the
// launch failed, and clears the error.
void cuda_error_check(const char* prefix, const char* name);

// For releases in destructors, which must not throw: logs the failure that HandleError would raise.
void logCudaError(cudaError_t error, const char* file, int line) noexcept;

// Runs launch(counter) with a zeroed device counter (one unsigned) and returns the counter's value after the
// launch; the counter is released on every path.
template <class Launch> unsigned countOnDevice(Launch launch) {
    unsigned* d_counter = nullptr;
    HandleError(cudaMalloc(&d_counter, sizeof(unsigned)), __FILE__, __LINE__);
    unsigned count = 0;
    try {
        HandleError(cudaMemset(d_counter, 0, sizeof(unsigned)), __FILE__, __LINE__);
        launch(d_counter);
        HandleError(cudaMemcpy(&count, d_counter, sizeof(unsigned), cudaMemcpyDeviceToHost), __FILE__, __LINE__);
    } catch (...) {
        logCudaError(cudaFree(d_counter), __FILE__, __LINE__);
        throw;
    }
    HandleError(cudaFree(d_counter), __FILE__, __LINE__);
    return count;
}
#endif

// The texts of the two CUDA checks, built from the CUDA error text.
std::string cudaCallErrorText(const std::string& cudaErrorText, const char* file, int line);
std::string kernelLaunchErrorText(const char* prefix, const std::string& cudaErrorText, const char* name);

// Makes device id modulo the number of devices current, after checking that its major compute capability
// reaches minimum_major; raises std::runtime_error when there is no device or it is too old.
void set_gpu_device(int id, float minimum_major);

// Resets the current device: every device allocation of the process on it becomes invalid.
void resetGpu();

// "[Memory usage]" + label + the size in B, kB, MB or GB (powers of 1000), logged as information.
std::string memoryUsageText(const std::string& label, unsigned bytes);
void printMemoryUsage(const std::string& label, unsigned bytes);

// "[Run time] label: 1 h 2 m 5 s 500 ms" with "Run time" in bold green, printed on standard output.
std::string runTimeText(const std::string& label, double seconds);
void printRunTime(const std::string& label, double seconds);

// A four-band blue-cyan-green-yellow-red ramp over [min, max]; value is clamped to the range. Tracks are
// coloured by photon energy with it.
glm::vec3 jetColour(float value, float min, float max);

// The contiguous share [first, last) of count items for one of `threads` OpenMP threads, in thread order:
// the first count mod threads shares take one item more.
struct ThreadChunk {
    unsigned first;
    unsigned last;
};
ThreadChunk threadChunk(unsigned count, unsigned threads, unsigned thread);

glm::vec3 make_vec3(float x, float y, float z);
glm::vec3 make_vec3(glm::vec3 v);

// Growable arrays: a malloc'ed block of exactly `size` elements of a type copied as raw memory, grown by one
// reallocation per call. A failed reallocation leaves the old block and size as they were.

namespace growable_array_detail {

// Resizes *array to newSize elements (malloc for an empty array, realloc otherwise), or raises the given
// message when the block cannot be had. Counts beyond 32 bits cannot be held in `size` and count as failures.
template <typename T> bool resize(T** array, std::uint32_t size, std::uint64_t newSize) {
    if (newSize == size) {
        return true; // nothing appended: no block to make or move
    }
    if (newSize > UINT32_MAX || newSize > SIZE_MAX / sizeof(T)) {
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(newSize) * sizeof(T);
    void* block = size == 0 ? std::malloc(bytes) : std::realloc(*array, bytes);
    if (block == nullptr && bytes != 0) {
        return false;
    }
    *array = static_cast<T*>(block);
    return true;
}

} // namespace growable_array_detail

template <typename T> void array_push_back(T** array, uint32_t& size, T value) {
    if (!growable_array_detail::resize(array, size, std::uint64_t(size) + 1)) {
        THROW_WITH_STACKTRACE(std::runtime_error, size == 0 ? "Memory allocation from array_push_back!!!"
                                                            : "Memory reallocation from array_push_back!!!");
    }
    (*array)[size] = value;
    ++size;
}

template <typename T> void array_insert(T** array, uint32_t& size, uint32_t position, T value) {
    if (position > size) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Position out of range from array_insert!!!");
    }
    if (!growable_array_detail::resize(array, size, std::uint64_t(size) + 1)) {
        THROW_WITH_STACKTRACE(std::runtime_error, size == 0 ? "Memory allocation from array_insert!!!"
                                                            : "Memory reallocation from array_insert!!!");
    }
    std::memmove(*array + position + 1, *array + position, (size - position) * sizeof(T));
    (*array)[position] = value;
    ++size;
}

template <typename T> void array_append_array(T** array, uint32_t& size, T** other, uint32_t count) {
    if (!growable_array_detail::resize(array, size, std::uint64_t(size) + count)) {
        THROW_WITH_STACKTRACE(std::runtime_error, size == 0 ? "Memory allocation from array_append_array!!!"
                                                            : "Memory reallocation from array_append_array!!!");
    }
    if (count != 0) {
        std::memcpy(*array + size, *other, count * sizeof(T));
    }
    size += count;
}
