#pragma once

// What one sample object does to the complex wave at one pixel: over a path length L inside the object the
// amplitude falls by exp(−a·L) and the phase turns by b·L. The renderer passes a = μ/2 (half the linear
// attenuation coefficient, since the intensity is the squared amplitude) and b = −(2π/λ)·δ. The host loop
// and the CUDA kernel of ProjectionScreen::convertToWave both call these functions.

#include "image/ImageFFTComplex.h"

#include "core/GpuSupport.h"

#include <cmath>

QUILLON_HD inline kiss_fft_cpx objectWaveFactor(float length, float amplitudeCoefficient, float phaseCoefficient) {
    const float magnitude = expf(-(length * amplitudeCoefficient));
    const float phase = length * phaseCoefficient;
    return {magnitude * cosf(phase), magnitude * sinf(phase)};
}

QUILLON_HD inline kiss_fft_cpx applyObjectWave(const kiss_fft_cpx& pixel, float length, float amplitudeCoefficient,
                                               float phaseCoefficient) {
    return tvk::complexMul(objectWaveFactor(length, amplitudeCoefficient, phaseCoefficient), pixel);
}
