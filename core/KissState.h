#pragma once

// The KISS uniform generator shared by the noise kernels and the Monte Carlo engine: a linear congruential
// step, a xorshift step and a multiply-with-carry step whose outputs are summed. Every operation is on
// unsigned 32-bit words with wrap-around, so host and device produce the same sequence bit for bit.

#include "core/GpuSupport.h"

#include <cstdint>
#include <type_traits>

struct KissState {
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t z;
    std::uint32_t w;
    std::uint32_t c;
    std::uint32_t t; // scratch: written by every draw before it is read
    std::uint32_t m; // scratch: written by every draw before it is read
};

// Device arrays of states are filled by host code and read by kernels: the layout must not depend on the
// compiler.
static_assert(std::is_standard_layout<KissState>::value && std::is_trivially_copyable<KissState>::value,
              "KissState must be a plain record");
static_assert(sizeof(KissState) == 7 * sizeof(std::uint32_t), "KissState is seven 32-bit words");

// The state seeded from one 32-bit word r: four different low bits keep the congruential, xorshift and
// add-with-carry words away from zero; the carry and scratch words start at 0.
QUILLON_HD inline KissState seededKissState(std::uint32_t r) {
    return KissState{r | 1u, r | 2u, r | 4u, r | 8u, 0u, 0u, 0u};
}

// Advances the state and returns the 32-bit sum x + y + w.
QUILLON_HD inline std::uint32_t kissNextWord(KissState& s) {
    s.x = 69069u * s.x + 1u;
    s.y ^= s.y << 13;
    s.y ^= s.y >> 17;
    s.y ^= s.y << 5;
    s.t = (s.z >> 2) + (s.w >> 3) + (s.c >> 2);
    s.m = s.w + s.w + s.z + s.c;
    s.z = s.w;
    s.c = s.t >> 30;
    s.w = s.m;
    return s.x + s.y + s.w;
}

// The float nearest to word, times 2^-32: a value in [0, 1]. 0 for the word 0, and 1 when the word rounds
// up to 2^32 (words from 0xFFFFFF80 on). Scaling by a power of two is exact, so only the conversion rounds,
// to nearest on both host and device.
QUILLON_HD inline float kissWordToUniform(std::uint32_t word) {
    return static_cast<float>(word) * 2.3283064365386963e-10f;
}

// The uniform draw of the Monte Carlo engine, in [0, 1]: callers that take a logarithm must guard 0.
QUILLON_HD inline float kissUniform(KissState& s) {
    return kissWordToUniform(kissNextWord(s));
}
