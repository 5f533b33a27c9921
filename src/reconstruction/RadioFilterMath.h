#pragma once

// Per-pixel and per-frequency arithmetic of the radiograph preprocessing: flat and dark correction, the
// bounded transmission and its negative logarithm, the Paganin gain and the apodised ramp weight. The CPU
// filters and the GPU kernels call these same functions, so the CPU tests check the GPU maths.
//
// Units: pixel sizes and distances in metres, frequencies in cycles per metre.

#include "core/GpuSupport.h"

#include <cstdint>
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
// is continued past its ends by its edge values: `index` itself inside the run, else the nearer end. The GPU
// path pads the rows so before a ramp filter without the Paganin filter.
QUILLON_HD inline int heldIndex(int index, int first, int count) {
    return index < first ? first : (index >= first + count ? first + count - 1 : index);
}

// The measured pixel that a pixel of a padded row or column takes when the measured run [first, first + count)
// is continued past its ends as its mirror image, each end pixel repeated (first − 1 takes first, first − 2
// takes first + 1) and the run reflected again at its far end when a margin is wider than it (period
// 2·count).
QUILLON_HD inline int mirroredIndex(int index, int first, int count) {
    const int period = 2 * count;
    int k = (index - first) % period;
    if (k < 0) {
        k += period;
    }
    return first + (k < count ? k : period - 1 - k);
}

// Pixels from `index` past the measured run [first, first + count): 1 for the first margin pixel on either
// side, 0 inside.
QUILLON_HD inline int pixelsPast(int index, int first, int count) {
    return index < first ? first - index : (index >= first + count ? index - (first + count - 1) : 0);
}

// The level of a border band as the Paganin kernel sees it from past the border: the mean of `count` values
// `step` floats apart from `first` (the border pixel), the k-th weighted by exp(−k/decay), decay being the
// kernel's decay length in pixels.
QUILLON_HD inline float borderBandMean(const float* first, std::int64_t step, int count, float decay) {
    const float factor = expf(-1.0f / decay);
    float weight = 1.0f;
    float weights = 0.0f;
    float sum = 0.0f;
    for (int k = 0; k < count && weight > 0.0f; ++k) {
        sum += weight * first[k * step];
        weights += weight;
        weight *= factor;
    }
    return sum / weights;
}

// The value the Paganin filter sees at a margin pixel: the image's mirror image there (`mirrored`, at
// mirroredIndex on both axes) fading over twice the kernel's decay length into `bandLevel`, the border
// band's level (borderBandMean along the rows, then along the columns of the rows so continued); `weight`
// is the smaller of both axes' mirrorWeight. Against a wider detector this is the least wrong of the
// continuations tried (held edge values, wrapping, mirroring, band means, a fall to 1): near the border
// the mirror keeps a sample crossing it as it was seen, the open beam open, the retrieved attenuation
// without a slope and a phase fringe a fringe, where holding the border's value carries a fringe outwards as
// attenuation (a fringe's −ln T of 0.05 read as 0.02 of μt over 150 pixels); farther out the band's level
// keeps an edge deeper in the image from showing again past the border.
QUILLON_HD inline float fadedMarginValue(float mirrored, float bandLevel, float weight) {
    return weight * mirrored + (1.0f - weight) * bandLevel;
}

// The mirror image's weight `past` pixels past the image along an axis whose kernel decay length is `decay`
// pixels: exp(−past / (2·decay)), 1 inside.
QUILLON_HD inline float mirrorWeight(int past, float decay) {
    return expf(-0.5f * static_cast<float>(past) / decay);
}

// The band levels of an image whose measured pixel (0, 0) is at `image`, rows `rowStep` floats apart:
// rowLevels holds per row its left and right levels (borderBandMean along the row); columnLevels holds per
// column k its top and bottom levels along the rows so continued, k < width the measured column k, k = width
// the left margin's (whose rows hold the rows' left levels) and k = width + 1 the right margin's.
QUILLON_HD inline void rowBandLevels(const float* image, std::int64_t rowStep, int width, int row, float decayX,
                                     float* rowLevels) {
    const float* first = image + row * rowStep;
    rowLevels[2 * row] = borderBandMean(first, 1, width, decayX);
    rowLevels[2 * row + 1] = borderBandMean(first + width - 1, -1, width, decayX);
}

QUILLON_HD inline void columnBandLevels(const float* image, std::int64_t rowStep, int width, int height,
                                        const float* rowLevels, int k, float decayY, float* columnLevels) {
    if (k < width) {
        columnLevels[2 * k] = borderBandMean(image + k, rowStep, height, decayY);
        columnLevels[2 * k + 1] = borderBandMean(image + (height - 1) * rowStep + k, -rowStep, height, decayY);
    } else {
        const float* levels = rowLevels + (k - width);
        columnLevels[2 * k] = borderBandMean(levels, 2, height, decayY);
        columnLevels[2 * k + 1] = borderBandMean(levels + 2 * (height - 1), -2, height, decayY);
    }
}

// The value of margin pixel (x, y) of the grid on which the measured width × height pixels start at column
// `left` and row `top`: fadedMarginValue of its mirrored pixel (measured column mirroredX, row mirroredY),
// the band level there and the weight min(weightX, weightY) (mirrorWeight along each axis).
QUILLON_HD inline float paganinMarginValue(const float* image, std::int64_t rowStep, int width, int height, int left,
                                           int top, int x, int y, int mirroredX, int mirroredY, float weightX,
                                           float weightY, const float* rowLevels, const float* columnLevels) {
    const bool insideX = x >= left && x < left + width;
    const bool insideY = y >= top && y < top + height;
    float level;
    if (insideY) {
        level = rowLevels[2 * (y - top) + (x < left ? 0 : 1)];
    } else {
        const int k = insideX ? x - left : (x < left ? width : width + 1);
        level = columnLevels[2 * k + (y < top ? 0 : 1)];
    }
    return fadedMarginValue(image[mirroredY * rowStep + mirroredX], level, weightX < weightY ? weightX : weightY);
}

// How much a retrieved line integral, `lineIntegral` = minusLogTransmission(retrieved, lowest), changes when
// the part of its transmission `retrieved` that came from past the image's borders, `fromOutside` (the
// filter applied to the margins' departure from 1), is replaced by an open beam's:
// |−ln(retrieved − fromOutside) − lineIntegral|, bounded as before the logarithm.
QUILLON_HD inline float openBeamChange(float lineIntegral, float retrieved, float fromOutside, float lowest) {
    return fabsf(minusLogTransmission(retrieved - fromOutside, lowest) - lineIntegral);
}

// Pixels from (column, row) to the nearest border of a width × height image, 0 on the border pixels.
QUILLON_HD inline int pixelsFromBorder(int column, int row, int width, int height) {
    const int x = column < width - 1 - column ? column : width - 1 - column;
    const int y = row < height - 1 - row ? row : height - 1 - row;
    return x < y ? x : y;
}

// One row (row `row` of `height`) of such changes, `width` values, summed up in four floats: the change at
// its first and at its last pixel, its largest change, and 1 + the largest distance from the nearest border
// (pixelsFromBorder) of a pixel whose change exceeds `tolerance` (0 when none does).
QUILLON_HD inline void borderRowSummary(const float* changes, int width, int row, int height, float tolerance,
                                        float* summary) {
    float largest = 0.0f;
    int reach = 0;
    for (int c = 0; c < width; ++c) {
        const float change = changes[c];
        largest = change > largest ? change : largest;
        if (change > tolerance) {
            const int distance = pixelsFromBorder(c, row, width, height) + 1;
            reach = distance > reach ? distance : reach;
        }
    }
    summary[0] = changes[0];
    summary[1] = changes[width - 1];
    summary[2] = largest;
    summary[3] = static_cast<float>(reach);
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
