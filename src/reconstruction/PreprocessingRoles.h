#pragma once

// The three roles of the GPU radiograph preprocessing, each walking the batches 0 … K − 1 in order:
//  - the loader (a thread of its own) reads batch k into a host buffer,
//  - the GPU role (the calling thread, whose current device is the run's) processes it in place,
//  - the saver (a thread of its own) writes it into the stack and releases it.
// The loader starts batch k once the GPU role has finished batch k − 1 and the saver has written batch
// k − 2, so at most two batches are in host memory at a time, and loading takes turns with device work
// while the saver writes behind them.
//
// The work of each role is a function the caller gives, so that the tests run the pipeline with a host
// GPU step. A cancel (polled every 10 ms while a role waits, and between its steps) makes every role skip
// its remaining batches. A failure in any role is captured, stops the other roles as a cancel does, and is
// raised again by runPreprocessingRoles once all roles have ended and every buffer is released.

#include "core/RunTimeSummary.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct PreprocessingRoles {
    std::int64_t batchCount = 0;
    // Floats of the host buffer of batch k, allocated by the loader.
    std::function<std::size_t(std::int64_t k)> batchFloats;
    // Loader: fills the images of batch k.
    std::function<void(std::int64_t k, std::vector<float>& images)> load;
    // GPU role: before batch 0, while the loader reads it.
    std::function<void()> setUp;
    // GPU role: batch k in place; false when it was dropped (cancelled).
    std::function<bool(std::int64_t k, std::vector<float>& images)> process;
    // Saver: writes batch k (the buffer is released after it).
    std::function<void(std::int64_t k, const std::vector<float>& images)> save;
    std::function<bool()> cancelled;
    RunTimeSummary* summary = nullptr; // the roles' stage times; may be null
};

// Batches a pipeline holds in host memory at most.
constexpr int heldPreprocessingBatches = 2;

// Runs the three roles to their end. Raises the first failure of a role after all have stopped.
void runPreprocessingRoles(const PreprocessingRoles& roles);

// Milliseconds on the monotonic clock since `start` (a value of monotonicMilliseconds()).
double monotonicMilliseconds();
