#pragma once

// The GPU radiograph preprocessing, kernel by kernel: each kernel's work for one thread is the call operator
// of a small struct (QUILLON_HD), and its launch shape is a plain value. The CUDA kernels of
// RadioPreprocessingKernels.cu call these operators; runOnHostGrid runs the same operators over the same
// launch grid on the host, so the host tests check the device arithmetic. The per-pixel and per-frequency
// arithmetic is that of the CPU filters (RadioFilterMath.h).
//
// Layouts. Real batch buffer: images of rows `pitch` floats apart (pitch ≥ the widest row), element (x, y)
// of image z at z·stride + y·pitch + x. While padded, an image is Nx2 × Ny2 with its W × H measured pixels at
// columns left … left + W − 1 and rows top … top + H − 1, images Ny2·pitch floats apart; after the vertical
// margins are removed, H·pitch apart. Half spectrum: complex values as float pairs (real, imaginary),
// `columns` = n/2 + 1 per row of a length-n real transform, rows contiguous, row y of image z at
// (z·rows + y)·columns.

#include "core/GpuSupport.h"
#include "reconstruction/RadioFilterMath.h"
#include "reconstruction/ViewWeights.h"

#include <cstdint>

struct LaunchShape {
    int gridX, gridY, gridZ;
    int blockX, blockY, blockZ;
};

QUILLON_HD inline int blocksFor(std::int64_t threads, int perBlock) {
    return static_cast<int>((threads + perBlock - 1) / perBlock);
}

// Every thread of the launch grid, on the host: block by block, thread by thread, as the device would (in
// some order) run them. The kernels write disjoint elements, so the order does not change the result.
template <typename Kernel> void runOnHostGrid(const Kernel& kernel) {
    const LaunchShape s = kernel.shape();
    for (int bz = 0; bz < s.gridZ; ++bz) {
        for (int by = 0; by < s.gridY; ++by) {
            for (int bx = 0; bx < s.gridX; ++bx) {
                for (int tz = 0; tz < s.blockZ; ++tz) {
                    for (int ty = 0; ty < s.blockY; ++ty) {
                        for (int tx = 0; tx < s.blockX; ++tx) {
                            kernel(bx * s.blockX + tx, by * s.blockY + ty, bz * s.blockZ + tz);
                        }
                    }
                }
            }
        }
    }
}

QUILLON_HD inline std::int64_t elementIndex(int z, std::int64_t stride, int y, int pitch, int x) {
    return z * stride + static_cast<std::int64_t>(y) * pitch + x;
}

// kernel_flatDarkCorrection: a measured pixel becomes its transmission (value − dark) / (flat − dark), bounded
// as before the logarithm (boundedTransmission with `lowest`): the Paganin filter then never meets NaN or
// ±∞. `data` points at the first measured pixel of image 0.
struct FlatDarkCorrectionKernel {
    float* data;
    int count, height, width, pitch;
    std::int64_t stride;
    const float* flat;
    const float* dark;
    float lowest;

    QUILLON_HD void operator()(int x, int y, int z) const {
        if (x >= width || y >= height || z >= count) {
            return;
        }
        float& value = data[elementIndex(z, stride, y, pitch, x)];
        const std::int64_t k = static_cast<std::int64_t>(y) * width + x;
        value = boundedTransmission(flatDarkTransmission(value, flat[k], dark[k]), lowest);
    }
    LaunchShape shape() const { return {blocksFor(width, 16), blocksFor(height, 2), blocksFor(count, 16), 16, 2, 16}; }
};

// horizontal_padding_holdValue: in every row (rows `pitch` apart), the left margin takes the first measured
// value and the right margin the last one.
struct HorizontalPaddingHoldKernel {
    float* data;
    int pitch, rows, width, left, right;

    QUILLON_HD void operator()(int x, int y, int) const {
        if (x >= left + width + right || y >= rows) {
            return;
        }
        float* row = data + static_cast<std::int64_t>(y) * pitch;
        if (x < left || x >= left + width) {
            row[x] = row[heldIndex(x, left, width)];
        }
    }
    LaunchShape shape() const { return {blocksFor(left + width + right, 64), blocksFor(rows, 8), 1, 64, 8, 1}; }
};

// horizontal_padding_mirrorValue: the margins mirror the row with its edge value repeated (column left − 1
// takes column left, left − 2 takes left + 1); a right-margin column whose mirror would fall before column 0
// is left alone.
struct HorizontalPaddingMirrorKernel {
    float* data;
    int pitch, rows, width, left, right;

    QUILLON_HD void operator()(int x, int y, int) const {
        if (x >= left + width + right || y >= rows) {
            return;
        }
        float* row = data + static_cast<std::int64_t>(y) * pitch;
        if (x < left) {
            row[x] = row[2 * left - 1 - x];
        } else if (x >= left + width) {
            const int mirrored = 2 * (left + width) - 1 - x;
            if (mirrored >= 0) {
                row[x] = row[mirrored];
            }
        }
    }
    LaunchShape shape() const { return {blocksFor(left + width + right, 64), blocksFor(rows, 8), 1, 64, 8, 1}; }
};

// The band levels of the Paganin filter's margins (rowBandLevels, columnBandLevels), 2·H + 2·(W + 2) floats
// per image in `levels`: the rows' left and right levels, then the columns' top and bottom levels. `data`
// points at the first measured pixel of image 0.
QUILLON_HD inline std::int64_t bandLevelFloats(int width, int height) {
    return 2 * static_cast<std::int64_t>(height) + 2 * static_cast<std::int64_t>(width + 2);
}

// kernel_rowBandLevels: one thread per measured row of every image.
struct RowBandLevelKernel {
    const float* data;
    float* levels;
    int count, height, width, pitch;
    std::int64_t stride;
    float decayX;

    QUILLON_HD void operator()(int y, int z, int) const {
        if (y >= height || z >= count) {
            return;
        }
        rowBandLevels(data + z * stride, pitch, width, y, borderBandSampling(width, decayX),
                      levels + z * bandLevelFloats(width, height));
    }
    LaunchShape shape() const { return {blocksFor(height, 64), count, 1, 64, 1, 1}; }
};

// kernel_columnBandLevels: one thread per column k < W + 2 of every image, after the rows' levels.
struct ColumnBandLevelKernel {
    const float* data;
    float* levels;
    int count, height, width, pitch;
    std::int64_t stride;
    float decayY;

    QUILLON_HD void operator()(int k, int z, int) const {
        if (k >= width + 2 || z >= count) {
            return;
        }
        float* image = levels + z * bandLevelFloats(width, height);
        columnBandLevels(data + z * stride, pitch, width, height, image, k, borderBandSampling(height, decayY),
                         image + 2 * height);
    }
    LaunchShape shape() const { return {blocksFor(width + 2, 64), count, 1, 64, 1, 1}; }
};

// padding_fadeValue: every pixel outside the measured rectangle of its image takes paganinMarginValue, from
// the measured pixels and the band levels. Only margins are written and only measured pixels read: no
// conflicts in place.
struct PaddingFadeKernel {
    float* data;
    const float* levels;
    int count, height, width, pitch;
    std::int64_t stride;
    int left, right, top, bottom;

    QUILLON_HD void operator()(int x, int y, int z) const {
        if (x >= left + width + right || y >= top + height + bottom || z >= count) {
            return;
        }
        const bool inside = x >= left && x < left + width && y >= top && y < top + height;
        if (inside) {
            return;
        }
        const float* image = data + z * stride + static_cast<std::int64_t>(top) * pitch + left;
        const float* rows = levels + z * bandLevelFloats(width, height);
        data[elementIndex(z, stride, y, pitch, x)] =
            paganinMarginValue(image, pitch, width, height, left, top, x, y, borderFade(pixelsPast(x, left, width)),
                               borderFade(pixelsPast(y, top, height)), rows, rows + 2 * height);
    }
    LaunchShape shape() const {
        return {
            blocksFor(left + width + right, 16), blocksFor(top + height + bottom, 2), blocksFor(count, 16), 16, 2, 16};
    }
};

// kernel_borderContent: one thread per border of every image, after the band levels: borderContent's twelve
// floats into the image's summary (paganinSummaryFloats floats per image in `summaries`, after the rows'
// four floats each). `data` points at the first
// measured pixel of image 0.
struct BorderContentKernel {
    const float* data;
    const float* levels;
    float* summaries;
    int count, height, width, pitch;
    std::int64_t stride;
    float tolerance;

    QUILLON_HD void operator()(int border, int z, int) const {
        if (border >= 4 || z >= count) {
            return;
        }
        const float* rows = levels + z * bandLevelFloats(width, height);
        float* image = summaries + z * paganinSummaryFloats(height) + 4 * static_cast<std::int64_t>(height);
        borderContent(data + z * stride, pitch, width, height, rows, rows + 2 * height, border, tolerance, image);
    }
    LaunchShape shape() const { return {1, count, 1, 4, 1, 1}; }
};

// kernel_outsideDeparture: the margins' departure from an open beam, in a second buffer of the batch's layout: a
// padded pixel's |transmission − 1| in the margins, 0 on the measured rectangle. Filtered as the images are,
// it bounds how far what lies past the borders moves each retrieved transmission (marginMoveBound).
struct OutsideDepartureKernel {
    const float* data;
    float* departure;
    int count, paddedHeight, paddedWidth, pitch;
    std::int64_t stride;
    int left, width, top, height;

    QUILLON_HD void operator()(int x, int y, int z) const {
        if (x >= paddedWidth || y >= paddedHeight || z >= count) {
            return;
        }
        const std::int64_t k = elementIndex(z, stride, y, pitch, x);
        const bool inside = x >= left && x < left + width && y >= top && y < top + height;
        departure[k] = inside ? 0.0f : fabsf(data[k] - 1.0f);
    }
    LaunchShape shape() const {
        return {blocksFor(paddedWidth, 16), blocksFor(paddedHeight, 2), blocksFor(count, 16), 16, 2, 16};
    }
};

// kernel_openBeamChange: on the measured rectangle, the filtered departure becomes the bound on the change of the
// retrieved line integral (retrievalChangeBound of the retrieved transmission in `data` moved by
// marginMoveBound, with the kernel's negative taps the pixel can take from past the borders and the largest of
// the image's four border departures and brightnesses in `summaries`).
struct OpenBeamChangeKernel {
    const float* data;
    float* departure;
    const float* summaries;
    int count, height, width, pitch;
    std::int64_t stride;
    int left, top;
    float lowest, tolerance;
    NegativeTails tails;

    QUILLON_HD void operator()(int x, int y, int z) const {
        if (x >= width || y >= height || z >= count) {
            return;
        }
        const float* borders = summaries + z * paganinSummaryFloats(height) + 4 * static_cast<std::int64_t>(height);
        float largest = 0.0f;
        float brightest = 0.0f;
        for (int b = 0; b < 4; ++b) {
            largest = borders[b] > largest ? borders[b] : largest;
            brightest = borders[8 + b] > brightest ? borders[8 + b] : brightest;
        }
        const std::int64_t k = elementIndex(z, stride, top + y, pitch, left + x);
        const int across = x < width - 1 - x ? x : width - 1 - x;
        const int up = y < height - 1 - y ? y : height - 1 - y;
        const float negative = negativeWeightPast(tails, across, up);
        departure[k] =
            retrievalChangeBound(minusLogTransmission(data[k], lowest), data[k],
                                 marginMoveBound(departure[k], negative, largest, brightest), lowest, tolerance);
    }
    LaunchShape shape() const { return {blocksFor(width, 16), blocksFor(height, 2), blocksFor(count, 16), 16, 2, 16}; }
};

// kernel_borderRows: one thread per measured row of every image sums up the row's bounds (borderRowSummary)
// into four floats of its image's summary in `summaries` (paganinSummaryFloats floats per image). `changes`
// points at the first measured pixel of image 0.
struct BorderRowKernel {
    const float* changes;
    float* summaries;
    int count, height, width, pitch;
    std::int64_t stride;
    float tolerance;

    QUILLON_HD void operator()(int y, int z, int) const {
        if (y >= height || z >= count) {
            return;
        }
        borderRowSummary(changes + elementIndex(z, stride, y, pitch, 0), width, y, height, tolerance,
                         summaries + z * paganinSummaryFloats(height) + 4 * static_cast<std::int64_t>(y));
    }
    LaunchShape shape() const { return {blocksFor(height, 64), count, 1, 64, 1, 1}; }
};

// PaganinFilter: element (x, y) of the half spectrum of a transformWidth × rows image times the CPU filter's
// gain of that bin (paganinBinGain) × scale. `scale` = 1/(transformWidth·rows) normalises the inverse
// transform.
struct PaganinKernel {
    float* spectrum; // float pairs
    int count, rows, columns, transformWidth;
    float distance, deltaOverBeta, waveLength, pixelWidth, pixelHeight, scale;

    QUILLON_HD void operator()(int x, int y, int z) const {
        if (x >= columns || y >= rows || z >= count) {
            return;
        }
        const float gain =
            paganinBinGain(x, y, transformWidth, rows, pixelWidth, pixelHeight, distance, deltaOverBeta, waveLength) *
            scale;
        float* element = spectrum + 2 * ((static_cast<std::int64_t>(z) * rows + y) * columns + x);
        element[0] *= gain;
        element[1] *= gain;
    }
    LaunchShape shape() const { return {blocksFor(columns, 128), rows, blocksFor(count, 4), 128, 1, 4}; }
};

// removeTopBottomMargins: compacts every padded image (top + height + bottom rows) to its `height` measured
// rows, in place. The thread of a column walks the images and rows forward; every destination precedes its
// source, so nothing is overwritten before it is read.
struct RemoveMarginsKernel {
    float* data;
    int count, height, width, pitch, top, bottom;

    QUILLON_HD void operator()(int x, int, int) const {
        if (x >= width) {
            return;
        }
        const int padded = top + height + bottom;
        for (int z = 0; z < count; ++z) {
            for (int y = 0; y < height; ++y) {
                data[(static_cast<std::int64_t>(z) * height + y) * pitch + x] =
                    data[(static_cast<std::int64_t>(z) * padded + top + y) * pitch + x];
            }
        }
    }
    LaunchShape shape() const { return {blocksFor(width, 256), 1, 1, 256, 1, 1}; }
};

// minus_log: the line integral of the transmission, minusLogTransmission with the floor `lowest` (NaN and
// +∞ give 0, as on the CPU path).
struct MinusLogKernel {
    float* data;
    int count, height, width, pitch;
    float lowest;

    QUILLON_HD void operator()(int x, int y, int z) const {
        if (x >= width || y >= height || z >= count) {
            return;
        }
        float& value = data[(static_cast<std::int64_t>(z) * height + y) * pitch + x];
        value = minusLogTransmission(value, lowest);
    }
    LaunchShape shape() const { return {blocksFor(width, 128), height, blocksFor(count, 4), 128, 1, 4}; }
};

// viewWeighting: every value of the line-integral images (H rows of the padded width, `pitch` apart,
// images H·pitch apart) times the view weight of its view (firstView + z) and detector column; a
// margin column takes the weight of the measured column it repeats.
struct ViewWeightKernel {
    float* data;
    int count, height, width, pitch;
    int left, measuredWidth, firstView;
    ViewWeightGeometry geometry;

    QUILLON_HD void operator()(int x, int y, int z) const {
        if (x >= width || y >= height || z >= count) {
            return;
        }
        const int column = heldIndex(x, left, measuredWidth) - left;
        data[(static_cast<std::int64_t>(z) * height + y) * pitch + x] *= viewWeight(geometry, firstView + z, column);
    }
    LaunchShape shape() const { return {blocksFor(width, 128), height, blocksFor(count, 4), 128, 1, 4}; }
};

// horizontal_rampFilter: element (x, y) of the half spectra of `rows` rows times weights[x], the CPU filter's
// ramp weights for the transform length (rampFilterWeights: band-limited ramp, apodisation, the scale to
// 1/m and the inverse transform's normalisation).
struct RampFilterKernel {
    float* spectrum; // float pairs
    int rows, columns;
    const float* weights;

    QUILLON_HD void operator()(int x, int y, int) const {
        if (x >= columns || y >= rows) {
            return;
        }
        float* element = spectrum + 2 * (static_cast<std::int64_t>(y) * columns + x);
        element[0] *= weights[x];
        element[1] *= weights[x];
    }
    LaunchShape shape() const { return {blocksFor(columns, 64), blocksFor(rows, 4), 1, 64, 4, 1}; }
};

// multiply_by_factor: every element of dense images (no pitch) times `factor`.
struct MultiplyByFactorKernel {
    float* data;
    int count, height, width;
    float factor;

    QUILLON_HD void operator()(int x, int y, int z) const {
        if (x >= width || y >= height || z >= count) {
            return;
        }
        data[(static_cast<std::int64_t>(z) * height + y) * width + x] *= factor;
    }
    LaunchShape shape() const { return {blocksFor(width, 128), height, blocksFor(count, 4), 128, 1, 4}; }
};
