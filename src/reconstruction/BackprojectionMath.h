#pragma once

// The voxel rule of the backprojection, shared by the CPU loop and the GPU kernel: where a voxel of the
// grid lands on the detector, and the bookkeeping of slabs, projection batches and detector row windows.
//
// A projection matrix is a column-major 4 × 4 float matrix (element (r, c) at index 4c + r) mapping the
// voxel index (x, y, z, 1) to homogeneous detector coordinates: column a/w, row b/w; row 2 is unused.

#include "core/GpuSupport.h"

#include <math.h>

#include <cstdint>

// The detector position (column u, row v) of voxel (x, y, z): (a/w, b/w) in single precision, with the
// products in a fixed order so that both paths compute the same position. `X` is float, or on the CPU a
// pack of consecutive x that the loop computes lane by lane with the same operations (float · X, X + float,
// X / X), so that every lane is the value the float version gives.
template <class X> struct DetectorPositionOf {
    X u;
    X v;
};
using DetectorPosition = DetectorPositionOf<float>;

template <class X> QUILLON_HD inline DetectorPositionOf<X> detectorPosition(const float* m, X x, float y, float z) {
    const X w = (m[3] * x + m[7] * y) + (m[11] * z + m[15]);
    return {((m[4] * y + m[0] * x) + (m[12] + m[8] * z)) / w, ((m[5] * y + m[1] * x) + (m[9] * z + m[13])) / w};
}

// The cone-beam distance weight (wAxis / w)² of voxel (x, y, z): w the matrix's homogeneous row there, in
// the same operations as detectorPosition, and wAxis its value at the rotation axis, so that the weight is
// 1/U² with U the voxel's distance from the source over the axis's, along the central ray. A whole turn
// leaves it out (the two halves of the turn make up for each other to first order); a short scan, whose
// lines are seen from one side only, needs it.
QUILLON_HD inline float distanceWeight(const float* m, float x, float y, float z, float wAxis) {
    const float w = (m[3] * x + m[7] * y) + (m[11] * z + m[15]);
    const float r = wAxis / w;
    return r * r;
}

// The pixel the CPU path reads: the position rounded half away from zero.
QUILLON_HD inline DetectorPosition projectVoxel(const float* m, float x, float y, float z) {
    const DetectorPosition p = detectorPosition(m, x, y, z);
    return {roundf(p.u), roundf(p.v)};
}

// The value projection k adds to voxel (x, y, z): the value at the pixel it reaches in the projection's
// window of `rows` rows of `width` values from detector row `firstRow`; 0 outside the window or the detector
// and for NaN.
QUILLON_HD inline float projectionSample(const float* m, const float* window, int width, int rows, int firstRow,
                                         float x, float y, float z) {
    const DetectorPosition p = projectVoxel(m, x, y, z);
    const int column = static_cast<int>(p.u);
    if (column < 0 || column >= width) {
        return 0.0f;
    }
    const int row = static_cast<int>(p.v - static_cast<float>(firstRow));
    if (row < 0 || row >= rows) {
        return 0.0f;
    }
    const float value = window[static_cast<std::int64_t>(row) * width + column];
    return value == value ? value : 0.0f;
}

// Sum over the projections of one batch of the value at the pixel each reaches: `block` holds, per
// projection k, `rows` rows of `width` values starting at detector row `firstRow`. Pixels outside the
// window or the detector, and NaN values, add nothing.
QUILLON_HD inline float backprojectVoxel(const float* matrices, int projections, const float* block, int width,
                                         int rows, int firstRow, float x, float y, float z) {
    float sum = 0.0f;
    for (int k = 0; k < projections; ++k) {
        sum += projectionSample(matrices + 16 * k, block + static_cast<std::int64_t>(k) * rows * width, width, rows,
                                firstRow, x, y, z);
    }
    return sum;
}

// Widens [minRow, maxRow] by the rounded detector rows of the eight corners of the box x ∈ {0, xMax},
// y ∈ {0, yMax}, z ∈ {z0, z1}; a corner whose row is NaN changes nothing.
QUILLON_HD inline void updateProjectedRowRange(float& minRow, float& maxRow, const float* m, float xMax, float yMax,
                                               float z0, float z1) {
    for (int corner = 0; corner < 8; ++corner) {
        const float x = (corner & 1) ? xMax : 0.0f;
        const float y = (corner & 2) ? yMax : 0.0f;
        const float z = (corner & 4) ? z1 : z0;
        const float b = m[1] * x + m[5] * y + m[9] * z + m[13];
        const float w = m[3] * x + m[7] * y + m[11] * z + m[15];
        const float v = roundf(b / w);
        minRow = fminf(minRow, v);
        maxRow = fmaxf(maxRow, v);
    }
}

// The detector rows that voxels of slices z0 … z0 + slices − 1 of an X × Y grid reach through `count`
// projections (matrices of 16 floats each), clamped to the detector's `height` rows: rows = 0 when no
// projection reaches the slab.
struct RowWindow {
    int firstRow;
    int rows;
};

inline RowWindow projectedRowWindow(const float* matrices, std::int64_t count, std::int64_t x, std::int64_t y,
                                    std::int64_t z0, std::int64_t slices, std::int64_t height) {
    float minRow = 2147483648.0f;
    float maxRow = -2147483648.0f;
    for (std::int64_t k = 0; k < count; ++k) {
        updateProjectedRowRange(minRow, maxRow, matrices + 16 * k, static_cast<float>(x - 1), static_cast<float>(y - 1),
                                static_cast<float>(z0), static_cast<float>(z0 + slices - 1));
    }
    if (maxRow < 0.0f || minRow >= static_cast<float>(height)) {
        return {0, 0};
    }
    const float r0 = fminf(fmaxf(minRow, 0.0f), static_cast<float>(height - 1));
    const float r1 = fminf(fmaxf(maxRow, 0.0f), static_cast<float>(height - 1));
    return {static_cast<int>(r0), static_cast<int>(r1 - r0 + 1.0f)};
}

// Values a slab buffer or a projection batch may hold: 2^27 floats, 512 MiB.
constexpr std::int64_t backprojectionBudget = 134217728;

// Pieces of equal size covering `total` items, at most `budgetPerPiece` each (at least one item per
// piece), evened out: a first count K0 = ceil(total / s0), then size = ceil(total / K0), count =
// ceil(total / size).
struct Split {
    std::int64_t size;
    std::int64_t count;
};

inline Split evenSplit(std::int64_t total, std::int64_t firstSize) {
    const std::int64_t firstCount = (total + firstSize - 1) / firstSize;
    const std::int64_t size = (total + firstCount - 1) / firstCount;
    return {size, (total + size - 1) / size};
}

// Slabs of slices of an X × Y × Z grid.
inline Split slabSplit(std::int64_t x, std::int64_t y, std::int64_t z) {
    std::int64_t first = backprojectionBudget / (x * y);
    first = first < 1 ? 1 : first;
    return evenSplit(z, first < z ? first : z);
}

// Batches of N projections of W × H pixels.
inline Split batchSplit(std::int64_t projections, std::int64_t width, std::int64_t height) {
    std::int64_t first = backprojectionBudget / (height * width);
    first = first < projections ? first : projections;
    return evenSplit(projections, first < 1 ? 1 : first);
}
