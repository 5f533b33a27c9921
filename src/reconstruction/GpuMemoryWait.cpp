/*
 * Polls the device's free memory until a request fits, then allocates it once, and turns an
 * outcome into the text of an error. The device is reached only through the functions in
 * GpuMemoryAccess, so the loop holds just the order of the checks. A call ends at the first check
 * that fails, and the caller can pass the returned result to gpuMemoryFailure for the message.
 */
#include "reconstruction/GpuMemoryWait.h"

#include <iostream>

GpuMemoryResult waitForGpuMemory(void** pointer, std::size_t bytes, const GpuMemoryAccess& access) {
    std::size_t freeBytes = 0;
    std::size_t totalBytes = 0;
    if (!access.query(freeBytes, totalBytes)) {
        return GpuMemoryResult::QueryFailed;
    }
    // Checked before the loop, because no amount of waiting could make such a request fit.
    if (totalBytes < bytes) {
        std::cerr << "Cuda allocation error ! Required size is larger than the total GPU memory." << std::endl;
        return GpuMemoryResult::LargerThanDevice;
    }
    // With pollLimit 600 the loop pauses at polls 0 to 599 and gives up at poll 600, having warned
    // ten times (polls 0, 60, … 540). A request that fits at the first query skips the loop, so it
    // neither warns nor looks at cancelled().
    for (int poll = 0; freeBytes < bytes; ++poll) {
        if (access.cancelled()) {
            return GpuMemoryResult::Cancelled;
        }
        if (poll >= access.pollLimit) {
            return GpuMemoryResult::TimedOut;
        }
        if (poll % 60 == 0) {
            std::cerr << "Cuda allocation warning ! Attempting to allocate memory on the GPU, but not enough of it is "
                         "available now. Available: "
                      << freeBytes << " Needed: " << bytes << std::endl;
        }
        access.pause();
        if (!access.query(freeBytes, totalBytes)) {
            return GpuMemoryResult::QueryFailed;
        }
    }
    // Free memory seen by the query is not reserved, so the allocation can still be refused; the
    // local keeps *pointer unchanged then.
    void* allocated = nullptr;
    if (!access.allocate(&allocated, bytes)) {
        return GpuMemoryResult::AllocationFailed;
    }
    *pointer = allocated;
    return GpuMemoryResult::Allocated;
}

std::string gpuMemoryFailure(GpuMemoryResult result, std::size_t bytes, const std::string& what) {
    const std::string request = std::to_string(bytes) + " bytes of GPU memory for " + what;
    switch (result) {
    case GpuMemoryResult::Allocated:
        return "";
    case GpuMemoryResult::LargerThanDevice:
        return "Cannot allocate " + request + ": the GPU has less memory in total.";
    case GpuMemoryResult::Cancelled:
        return "Cancelled while waiting for " + request + ".";
    case GpuMemoryResult::TimedOut:
        return "Gave up waiting for " + request + ": other work kept the memory busy.";
    case GpuMemoryResult::QueryFailed:
        return "Cannot allocate " + request + ": the GPU's free memory could not be read.";
    case GpuMemoryResult::AllocationFailed:
        break;
    }
    return "Cannot allocate " + request + ": the allocation was refused.";
}
