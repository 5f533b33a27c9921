#pragma once

// What a run of the renderer will hold in memory, known before anything is allocated, so that a run too
// large for the machine is refused with its reasons instead of swapping or failing half-way.

#include <cstdint>

class World;

struct RunMemoryEstimate {
    std::uint64_t bytes = 0; // a lower bound: the per-pixel buffers only, hit lists and FFT work space excluded
    int threads = 1;         // thread slots of the projection series, each with its own images and screens
    std::uint64_t objects = 0;
};

// The detector-side tables once, then per thread slot the image being summed, one component's wave, one
// projection screen per sample object and the values handed to the writer. Width and height below 1 count
// as 0 pixels.
RunMemoryEstimate estimateRunMemory(const World& world);
