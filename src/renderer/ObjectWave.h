#pragma once

// What one sample object does to the complex wave at one pixel: over a path length L inside the object the
// amplitude falls by exp(−a·L) and the phase turns by b·L. The renderer passes a = μ/2 (half the linear
// attenuation coefficient, since the intensity is the squared amplitude) and b = −(2π/λ)·δ. The host loop
// and the CUDA kernel of ProjectionScreen::convertToWave both call these functions (the host loop through
// objectWaveFactors, their vector form).

#include "image/ImageFFTComplex.h"

#include "core/GpuSupport.h"

#include <cmath>

QUILLON_HD inline float objectWaveMagnitude(float length, float amplitudeCoefficient) {
    return expf(-(length * amplitudeCoefficient));
}

QUILLON_HD inline float objectWavePhase(float length, float phaseCoefficient) {
    return length * phaseCoefficient;
}

QUILLON_HD inline kiss_fft_cpx objectWaveFactor(float length, float amplitudeCoefficient, float phaseCoefficient) {
    const float magnitude = objectWaveMagnitude(length, amplitudeCoefficient);
    const float phase = objectWavePhase(length, phaseCoefficient);
    return {magnitude * cosf(phase), magnitude * sinf(phase)};
}

QUILLON_HD inline kiss_fft_cpx applyObjectWave(const kiss_fft_cpx& pixel, float length, float amplitudeCoefficient,
                                               float phaseCoefficient) {
    return tvk::complexMul(objectWaveFactor(length, amplitudeCoefficient, phaseCoefficient), pixel);
}

// The factors of `count` path lengths at once, in vector instructions (host only): re[k] + i·im[k] is
// objectWaveFactor(lengths[k], …) to the rounding of the vector exponential, sine and cosine.
void objectWaveFactors(const float* lengths, int count, float amplitudeCoefficient, float phaseCoefficient, float* re,
                       float* im);
