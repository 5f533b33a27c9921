// Compiled with -ffast-math (see core/CMakeLists.txt) so that the loop below calls the vector logarithm,
// sine and cosine of the C library's vector math library; its inputs are finite by construction.

#include "core/NormalStream.h"

#include <cmath>

void NormalStream::refill() {
    constexpr int pairs = blockSize / 2;
    float radius[pairs];
    float angle[pairs];
    for (int k = 0; k < pairs; ++k) {
        radius[k] = RandnKiss::boxMullerRadiusUniform(kissNextWord(stream_.state));
        angle[k] = kissUniform(stream_.state);
    }
    boxMullerPairs(radius, angle, pairs, values_.data());
    next_ = 0;
}

// Four loops rather than one: the compiler would fuse a sine and a cosine of one angle into a sincos,
// which has no vector form, and keep the whole loop scalar.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
void boxMullerPairs(const float* __restrict radius, const float* __restrict angle, int pairs,
                    float* __restrict values) {
    constexpr int chunk = 64;
    float r[chunk];
    float c[chunk];
    float s[chunk];
    for (int first = 0; first < pairs; first += chunk) {
        const int count = pairs - first < chunk ? pairs - first : chunk;
        const float* u = radius + first;
        const float* v = angle + first;
#pragma omp simd
        for (int k = 0; k < count; ++k) {
            r[k] = std::sqrt(-2.0f * std::log(u[k]));
        }
#pragma omp simd
        for (int k = 0; k < count; ++k) {
            c[k] = std::cos(6.2831855f * v[k]);
        }
#pragma omp simd
        for (int k = 0; k < count; ++k) {
            s[k] = std::sin(6.2831855f * v[k]);
        }
        float* out = values + 2 * first;
#pragma omp simd
        for (int k = 0; k < count; ++k) {
            out[2 * k] = r[k] * c[k];
            out[2 * k + 1] = r[k] * s[k];
        }
    }
}
