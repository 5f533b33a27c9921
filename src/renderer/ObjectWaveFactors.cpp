#include "renderer/ObjectWave.h"

// This file is compiled with -ffast-math: only then does GCC call the vector exponential, sine and cosine
// (libmvec). The inputs are finite path lengths and coefficients. Separate loops: a sine and a cosine of one
// angle in one loop would be fused into a sincos, which has no vector form, and keep the loop scalar.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
void objectWaveFactors(const float* __restrict lengths, int count, float amplitudeCoefficient, float phaseCoefficient,
                       float* __restrict re, float* __restrict im) {
    constexpr int chunk = 64;
    float magnitude[chunk];
    float phase[chunk];
    for (int first = 0; first < count; first += chunk) {
        const int n = count - first < chunk ? count - first : chunk;
        const float* length = lengths + first;
        float* outRe = re + first;
        float* outIm = im + first;
#pragma omp simd
        for (int k = 0; k < n; ++k) {
            magnitude[k] = objectWaveMagnitude(length[k], amplitudeCoefficient);
            phase[k] = objectWavePhase(length[k], phaseCoefficient);
        }
#pragma omp simd
        for (int k = 0; k < n; ++k) {
            outRe[k] = magnitude[k] * cosf(phase[k]);
        }
#pragma omp simd
        for (int k = 0; k < n; ++k) {
            outIm[k] = magnitude[k] * sinf(phase[k]);
        }
    }
}
