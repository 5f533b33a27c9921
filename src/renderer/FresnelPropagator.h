#pragma once

// Per-element arithmetic of the Fresnel propagation, written once: the host loops of propagateWave call
// these functions on kiss_fft_cpx, the CUDA kernels on the same values through float2.
//
// The propagator is the paraxial free-space transfer function exp(−iπλz(fx² + fy²)) applied to the
// spectrum in the unshifted order of the FFT image (index 0 is frequency 0, the upper half holds the
// negative frequencies); the inverse transform then gives the propagated wave, whose squared modulus is
// the intensity on the detector.

#include "core/GpuSupport.h"
#include "image/ImageFFTComplex.h"
#include "world/MTFSampling.h"

#include <cmath>

// −π·λ·z: the propagator's phase per squared spatial frequency (radians per cycle² per m²), formed once
// in double precision on the host and passed to the loops and the kernel.
QUILLON_HD inline double fresnelPhaseFactor(double wavelength, double distance) {
    return -3.141592653589793 * wavelength * distance;
}

// The propagator's phase at sample (x, y) of a width × height spectrum with frequency steps fx, fy
// (cycles per metre): the squared frequency in single precision, its product with the factor rounded to
// single precision.
QUILLON_HD inline float fresnelPhase(int x, int y, int width, int height, float fx, float fy, double phaseFactor) {
    const float u = static_cast<float>(dftFrequencyIndex(x, width)) * fx;
    const float v = static_cast<float>(dftFrequencyIndex(y, height)) * fy;
    const float squaredFrequency = u * u + v * v;
    return static_cast<float>(phaseFactor * static_cast<double>(squaredFrequency));
}

// A spectrum sample times exp(i·phase) = (cos phase, sin phase): a rotation, so its modulus is kept.
QUILLON_HD inline kiss_fft_cpx applyFresnelPhase(const kiss_fft_cpx& sample, float phase) {
    return tvk::complexMul(sample, kiss_fft_cpx{cosf(phase), sinf(phase)});
}

// The intensity of a wave value: re² + im² in the real part, 0 in the imaginary part (the coherence of
// the wave is dropped once it has reached the detector).
QUILLON_HD inline kiss_fft_cpx squaredModulus(const kiss_fft_cpx& value) {
    return kiss_fft_cpx{value.r * value.r + value.i * value.i, 0.0f};
}
