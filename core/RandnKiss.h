#pragma once

// Standard normal random numbers for the detector noise: one KISS state per stream (one per pixel on the
// GPU), with the second value of each Box–Muller pair kept for the next call; and plain words from the same
// state.

#include "core/GpuSupport.h"
#include "core/KissState.h"
#include "core/PixelHash.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct RandnKiss {
    KissState state;
    bool hasSpare;
    float first; // first value of the last pair (kept for the record layout; never read back)
    float spare; // second value of the last pair, returned by the next call

    // A stream seeded from the operating system's entropy source (host only): two noise models made one
    // after the other never share a stream.
    RandnKiss();

    QUILLON_HD explicit RandnKiss(const KissState& s) : state(s), hasSpare(false), first(0.0f), spare(0.0f) {}

    // Seeds the stream of one pixel. Only seed + index enters the hash, which is a bijection of that sum,
    // so every pixel of a run gets its own state.
    QUILLON_HD void seedFromIndex(std::uint32_t seed, std::uint32_t index) {
        state = seededKissState(pixelHash(index + seed));
        hasSpare = false;
    }

    // The next standard normal value (single precision throughout).
    QUILLON_HD float randn() {
        if (hasSpare) {
            hasSpare = false;
            return spare;
        }
        hasSpare = true;
        const float u1 = boxMullerRadiusUniform(kissNextWord(state));
        const float u2 = kissUniform(state);
        const float r = sqrtf(-2.0f * logf(u1));
        const float theta = 6.2831855f * u2;
        first = r * cosf(theta);
        spare = r * sinf(theta);
        return first;
    }

    // The next 32-bit word of the same stream (the exact Poisson draws of the noise take one each). A spare
    // normal value stays pending.
    QUILLON_HD std::uint32_t word() { return kissNextWord(state); }

    // The uniform under the logarithm, in (0, 1]: the word 0 counts as 1. A zero here would make an infinite
    // or NaN pixel (about one per two thousand-projection runs); the 2^-32 it becomes still gives a finite
    // radius of sqrt(64 ln 2).
    QUILLON_HD static float boxMullerRadiusUniform(std::uint32_t word) {
        return kissWordToUniform(word == 0u ? 1u : word);
    }
};

// One record per pixel in a plain device array, written and read by host and device compilations alike.
static_assert(std::is_standard_layout<RandnKiss>::value && std::is_trivially_copyable<RandnKiss>::value,
              "RandnKiss must be a plain record");
static_assert(offsetof(RandnKiss, state) == 0 && offsetof(RandnKiss, hasSpare) == 28 &&
                  offsetof(RandnKiss, first) == 32 && offsetof(RandnKiss, spare) == 36 && sizeof(RandnKiss) == 40,
              "RandnKiss layout: 28-byte state, flag, then two floats");
