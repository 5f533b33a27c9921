#pragma once

// Per-sample arithmetic of the MTF image, shared by the CPU loop and any GPU kernel that samples the
// blur model on a Fourier grid.

#include "core/GpuSupport.h"

#include <cmath>

// Frequency index of position i in a dimension of n samples, in the order of a discrete Fourier
// transform: 0, 1, ..., then the negative frequencies.
QUILLON_HD inline long dftFrequencyIndex(long i, long n) {
    const long half = n / 2;
    return ((half + i) % n) - half;
}

// Amplitude of a table whose entry k stands for the frequency k * step, linearly interpolated at
// frequency f; 0 at or past the table's end (and for a frequency that is not a number). The last entry
// is used as it is.
QUILLON_HD inline float mtfTableValue(const float* table, long size, double step, double f) {
    const double r = f / step;
    if (!(r >= 0.0) || r >= static_cast<double>(size)) {
        return 0.0f;
    }
    const long k = static_cast<long>(r);
    if (k == size - 1) {
        return table[k];
    }
    const float difference = table[k + 1] - table[k];
    return static_cast<float>(static_cast<double>(table[k]) + (r - static_cast<double>(k)) * difference);
}

// Sample (i, j) of an nx x ny MTF image with pixel sizes px, py, divided by the table's value at zero
// frequency (zeroFrequencyValue, positive) so that the image is 1 at zero frequency.
QUILLON_HD inline float mtfImageSample(const float* table, long size, double step, long i, long j, long nx,
                                       long ny, double px, double py, float zeroFrequencyValue) {
    if (i == 0 && j == 0) {
        return 1.0f;
    }
    const double fx = static_cast<double>(dftFrequencyIndex(i, nx)) / (static_cast<double>(nx) * px);
    const double fy = static_cast<double>(dftFrequencyIndex(j, ny)) / (static_cast<double>(ny) * py);
    const double f = sqrt(fx * fx + fy * fy);
    return mtfTableValue(table, size, step, f) / zeroFrequencyValue;
}
