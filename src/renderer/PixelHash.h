#pragma once

// A cheap integer hash of 32-bit values (three multiply–xorshift rounds) and the uniform numbers drawn from
// it. Host and device share the definitions, so a kernel and the CPU loop draw the same numbers.

#include "core/GpuSupport.h"

#include <cstdint>

QUILLON_HD inline std::uint32_t pixelHash(std::uint32_t v) {
    v ^= 0xA3C59AC3u;
    v *= 0x9E3779B9u;
    v ^= v >> 16;
    v *= 0x9E3779B9u;
    v ^= v >> 16;
    v *= 0x9E3779B9u;
    return v;
}

// Advances the state by one hash and returns it as a number in [0, 1]. The state is rounded to float before
// the division, so the largest states give exactly 1.
QUILLON_HD inline float hashUniform(std::uint32_t& state) {
    state = pixelHash(state);
    return static_cast<float>(static_cast<double>(static_cast<float>(state)) / 4294967295.0);
}
