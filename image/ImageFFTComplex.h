#pragma once

// Complex arithmetic of the FFT image, written once for both sides.
//
// The element functions below are the whole per-element maths of the FFT image: the host loops call them
// on kiss_fft_cpx, the CUDA kernels on float2 (same layout: two floats, real part first) through the
// conversions at the end. All arithmetic is single precision; division is a true IEEE division, so a zero
// divisor leaves NaN or infinite parts rather than failing.

#include "core/GpuSupport.h"

#include <kissfft/kiss_fft.h>

#include <type_traits>

// The float library is what the FFT image links; a double kiss_fft_scalar would change the layout.
static_assert(std::is_same<kiss_fft_scalar, float>::value, "the FFT image needs single-precision kissfft");
static_assert(sizeof(kiss_fft_cpx) == 2 * sizeof(float), "kiss_fft_cpx must be two packed floats");

namespace tvk {

QUILLON_HD inline kiss_fft_cpx complexAdd(const kiss_fft_cpx& a, const kiss_fft_cpx& b) {
    return {a.r + b.r, a.i + b.i};
}

QUILLON_HD inline kiss_fft_cpx complexSub(const kiss_fft_cpx& a, const kiss_fft_cpx& b) {
    return {a.r - b.r, a.i - b.i};
}

QUILLON_HD inline kiss_fft_cpx complexMul(const kiss_fft_cpx& a, const kiss_fft_cpx& b) {
    return {a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r};
}

// a times the conjugate of b over |b|²; each part is divided (no reciprocal), with no test of |b|².
QUILLON_HD inline kiss_fft_cpx complexDiv(const kiss_fft_cpx& a, const kiss_fft_cpx& b) {
    const float d = b.r * b.r + b.i * b.i;
    return {(a.r * b.r + a.i * b.i) / d, (a.i * b.r - a.r * b.i) / d};
}

// Both parts multiplied by one real factor (a transfer function or a weight map).
QUILLON_HD inline kiss_fft_cpx complexScale(const kiss_fft_cpx& a, float factor) {
    return {a.r * factor, a.i * factor};
}

// Both parts divided by the element count after an unnormalised inverse transform.
QUILLON_HD inline kiss_fft_cpx complexNormalise(const kiss_fft_cpx& a, float divisor) {
    return {a.r / divisor, a.i / divisor};
}

} // namespace tvk

// Host operators on kissfft's C struct. They live in the global namespace because argument-dependent
// lookup searches only the namespace of kiss_fft_cpx, which is the global one.
QUILLON_HD inline kiss_fft_cpx operator+(const kiss_fft_cpx& a, const kiss_fft_cpx& b) { return tvk::complexAdd(a, b); }
QUILLON_HD inline kiss_fft_cpx operator-(const kiss_fft_cpx& a, const kiss_fft_cpx& b) { return tvk::complexSub(a, b); }
QUILLON_HD inline kiss_fft_cpx operator*(const kiss_fft_cpx& a, const kiss_fft_cpx& b) { return tvk::complexMul(a, b); }
QUILLON_HD inline kiss_fft_cpx operator/(const kiss_fft_cpx& a, const kiss_fft_cpx& b) { return tvk::complexDiv(a, b); }

#if defined(__CUDACC__)

namespace tvk {

QUILLON_HD inline kiss_fft_cpx toCpx(const float2& v) { return {v.x, v.y}; }
QUILLON_HD inline float2 toFloat2(const kiss_fft_cpx& c) { return make_float2(c.r, c.i); }

} // namespace tvk

// Device operators on float2 with the results of the host ones. They are external device functions
// (relocatable device code), so kernels of other source files call the same definitions.
__device__ float2 operator+(const float2& p, const float2& q);
__device__ float2 operator-(const float2& p, const float2& q);
__device__ float2 operator*(const float2& p, const float2& q);
__device__ float2 operator/(const float2& p, const float2& q);

#endif
