#pragma once

// Uniform numbers drawn from the pixel hash. Host and device share the definition, so a kernel and the CPU
// loop draw the same numbers.

#include "core/GpuSupport.h"
#include "core/PixelHash.h"

#include <cstdint>

// Advances the state by one hash and returns it as a number in [0, 1]. The state is rounded to float before
// the division, so the largest states give exactly 1.
QUILLON_HD inline float hashUniform(std::uint32_t& state) {
    state = pixelHash(state);
    return static_cast<float>(static_cast<double>(static_cast<float>(state)) / 4294967295.0);
}
