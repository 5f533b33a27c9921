#pragma once

// A cheap integer hash of 32-bit values (three multiply–xorshift rounds, all modulo 2^32): the per-pixel
// seeds of the noise streams and the renderer's hash-based uniform numbers. Host and device share it.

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
