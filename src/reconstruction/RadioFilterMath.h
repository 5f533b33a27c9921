#pragma once

// Per-pixel and per-frequency arithmetic of the radiograph preprocessing: flat and dark correction, the
// bounded transmission and its negative logarithm, the Paganin gain and the apodised ramp weight. The CPU
// filters and the GPU kernels call these same functions, so the CPU tests check the GPU maths.
//
// Units: pixel sizes and distances in metres, frequencies in cycles per metre.

#include "core/GpuSupport.h"

#include <math.h>

// Lower bound of the transmission before its logarithm: the line integral stays below about 13.8.
constexpr float smallestTransmission = 1e-6f;

// (projection − dark) / (flat − dark); a zero denominator gives an infinite or NaN value.
QUILLON_HD inline float flatDarkTransmission(float projection, float flat, float dark) {
    return (projection - dark) / (flat - dark);
}

// The transmission that the logarithm and the Paganin filter may take. NaN (0/0) and +∞ come only from a
// dead pixel whose flat equals its dark: it says nothing, so it counts as no attenuation (1). Values below
// `lowest` (zero, negative, −∞) become `lowest`: the CPU path's floor is 1e-6, the GPU path's the settable
// minimum transmission. A single unbounded value would turn a whole Fourier-filtered image into NaN, and a
// huge one would shift all of it.
QUILLON_HD inline float boundedTransmission(float transmission, float lowest = smallestTransmission) {
    if (transmission != transmission || transmission == HUGE_VALF) {
        return 1.0f;
    }
    return transmission < lowest ? lowest : transmission;
}

// The line integral of a transmission: −ln of its bounded value, so NaN gives 0.
QUILLON_HD inline float minusLogTransmission(float transmission, float lowest = smallestTransmission) {
    return -logf(boundedTransmission(transmission, lowest));
}

// Signed frequency index of bin `bin` of an n-point transform: 0, 1, …, n − n/2 − 1, then −n/2, …, −1.
QUILLON_HD inline int signedFrequencyIndex(int bin, int n) {
    return ((bin + n / 2) % n) - n / 2;
}

// Paganin single-material gain 1 / (1 + π·d·(δ/β)·λ·|f|²) at the frequency (fx, fy) in cycles per metre,
// for the propagation distance d (m) on the grid the frequencies belong to.
QUILLON_HD inline float paganinGain(float fx, float fy, float distance, float deltaOverBeta, float waveLength) {
    const float pi = 3.1415927f;
    return 1.0f / (1.0f + (fx * fx + fy * fy) * pi * distance * deltaOverBeta * waveLength);
}

// Paganin gain of bin (column, row) of a width × height transform of pixels pixelWidth × pixelHeight (m).
// The half spectrum of a real transform holds the columns 0 … width/2; the Nyquist column's signed index is
// −width/2, whose square is that of +width/2, so the full and the half spectrum take the same gains.
QUILLON_HD inline float paganinBinGain(int column, int row, int width, int height, float pixelWidth, float pixelHeight,
                                       float distance, float deltaOverBeta, float waveLength) {
    const float fx = static_cast<float>(signedFrequencyIndex(column, width)) / (static_cast<float>(width) * pixelWidth);
    const float fy = static_cast<float>(signedFrequencyIndex(row, height)) / (static_cast<float>(height) * pixelHeight);
    return paganinGain(fx, fy, distance, deltaOverBeta, waveLength);
}

// The measured pixel that a pixel of a padded row or column takes when the measured run [first, first + count)
// is continued past its ends by its edge values: `index` itself inside the run, else the nearer end. Both
// paths pad so before a Fourier filter: a sample that crosses the border runs on as it was seen there, and
// the open beam stays open, instead of the image wrapping round onto its other side.
QUILLON_HD inline int heldIndex(int index, int first, int count) {
    return index < first ? first : (index >= first + count ? first + count - 1 : index);
}

// The apodisation start bounded to [0.01, 0.999].
QUILLON_HD inline float boundedApodizationStart(float apodizationStart) {
    if (static_cast<double>(apodizationStart) < 0.01) {
        return 0.01f;
    }
    return static_cast<double>(apodizationStart) > 0.999 ? 0.999f : apodizationStart;
}

// Index where the cosine roll-off of the ramp begins: (int)(a·width·0.5), a the bounded apodisation start.
QUILLON_HD inline int rampCutoffIndex(float apodizationStart, int width) {
    return static_cast<int>(apodizationStart * static_cast<float>(width) * 0.5f);
}

// Factor that turns the ramp filter, in cycles per sample, into one whose plain backprojection sum is the
// attenuation coefficient in 1/m: a sample is Δu at the rotation axis (pixelSizeX / M), and the angular
// integral over a half turn (or a whole turn, counted twice) is π over the projection count.
QUILLON_HD inline float rampScale(int projectionCount, float pixelSizeAtAxis) {
    const float pi = 3.1415927f;
    return pi / (static_cast<float>(projectionCount) * pixelSizeAtAxis);
}

// Weight of bin `bin` of a row of `width` points, in index units: the ramp |t| up to the cut-off index, then
// a half cosine falling from the cut-off towards 0 at the Nyquist bin, times `scale`. `apodizationStart` is
// the value the cut-off index was computed from.
QUILLON_HD inline float rampWeight(int bin, int width, int cutoff, float apodizationStart, float scale) {
    const int signedIndex = signedFrequencyIndex(bin, width);
    const int t = signedIndex < 0 ? -signedIndex : signedIndex;
    float weight;
    if (t < cutoff) {
        weight = static_cast<float>(t);
    } else {
        weight = (cosf(static_cast<float>(t - cutoff) * 3.1415f / ((1.0f - apodizationStart) * width * 0.5f)) + 1.0f) *
                 (0.5f * static_cast<float>(cutoff));
    }
    return weight * scale;
}

// The apodisation window of the ramp: rampWeight relative to the plain ramp |t|, 1 at the zero frequency.
QUILLON_HD inline float rampWindow(int bin, int width, int cutoff, float apodizationStart) {
    const int signedIndex = signedFrequencyIndex(bin, width);
    const int t = signedIndex < 0 ? -signedIndex : signedIndex;
    return t == 0 ? 1.0f : rampWeight(bin, width, cutoff, apodizationStart, 1.0f) / static_cast<float>(t);
}

// Tap n (|n| below half the padded length) of the band-limited ramp kernel in cycles per sample: 1/4 at 0,
// −1/(π²n²) at odd n, 0 at even n. Its transform over a row padded with zeros to at least twice its width
// is the ramp whose convolution is linear; the ramp sampled directly in frequency convolves circularly and
// misses its zero-frequency share, which shifts every voxel by a fraction of μ that grows with the object.
QUILLON_HD inline float rampKernelTap(int n) {
    if (n == 0) {
        return 0.25f;
    }
    if (n % 2 == 0) {
        return 0.0f;
    }
    const float pi = 3.1415927f;
    return -1.0f / (pi * pi * static_cast<float>(n) * static_cast<float>(n));
}
