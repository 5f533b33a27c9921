#pragma once

// Waiting for device memory that other work on the same GPU holds, then allocating it: the device query and
// the allocation are given as functions, so that the rule runs (and is tested) without a device.

#include <cstddef>
#include <functional>
#include <string>

enum class GpuMemoryResult {
    Allocated,
    LargerThanDevice, // the request exceeds the device's total memory: refused at once
    Cancelled,        // the run was cancelled while waiting
    TimedOut,         // still not enough free memory after the poll limit
    QueryFailed,      // the device could not say how much memory it has
    AllocationFailed, // the allocation itself was refused
};

struct GpuMemoryAccess {
    std::function<bool(std::size_t& freeBytes, std::size_t& totalBytes)> query; // false: the query failed
    std::function<bool(void** pointer, std::size_t bytes)> allocate;            // false: refused
    std::function<bool()> cancelled;
    std::function<void()> pause; // one poll interval (a second on a device)
    int pollLimit = 600;         // polls before giving up (ten minutes on a device)
};

// Polls until `bytes` are free, then allocates them into *pointer. The warning "Cuda allocation warning !
// …" goes to the standard error stream at the first poll and every 60th after it; a request larger than the
// device prints "Cuda allocation error ! Required size is larger than the total GPU memory." once and
// allocates nothing. *pointer is set only when the result is Allocated.
GpuMemoryResult waitForGpuMemory(void** pointer, std::size_t bytes, const GpuMemoryAccess& access);

// The message a run raises for a result other than Allocated, naming what was to be allocated.
std::string gpuMemoryFailure(GpuMemoryResult result, std::size_t bytes, const std::string& what);
