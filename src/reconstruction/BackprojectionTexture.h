#pragma once

// The GPU backprojection's voxel rule and batches, with a host twin of its texture read, so that the host
// tests check the device arithmetic.

#include "reconstruction/BackprojectionMath.h"

// The GPU path reads the processed stack through a layered texture with point filtering, border addressing
// and unnormalised coordinates: the read at (s, t) of a layer is the element in column floor(s) and row
// floor(t), 0 outside the layer. This is that read on the host, on `layers` layers of `rows` × `width`
// values; the device reads the texture object itself.
struct HostLayeredTexture {
    const float* data;
    int width;
    int rows;

    QUILLON_HD float operator()(float s, float t, int layer) const {
        const float column = floorf(s);
        const float row = floorf(t);
        if (!(column >= 0.0f) || column >= static_cast<float>(width) || !(row >= 0.0f) ||
            row >= static_cast<float>(rows)) {
            return 0.0f;
        }
        return data[(static_cast<std::int64_t>(layer) * rows + static_cast<int>(row)) * width +
                    static_cast<int>(column)];
    }
};

// The GPU voxel rule: the sum over the batch's projections of the texture read at (u + 0.5, v − firstRow +
// 0.5), the pixel floor(u + 0.5) (halves round upwards: u = −0.5 reads column 0, which the CPU path
// rejects), NaN values adding nothing; with a positive wAxis each value weighted by distanceWeight.
template <typename Fetch>
QUILLON_HD inline float backprojectVoxelTextured(const float* matrices, int projections, const Fetch& fetch,
                                                 int firstRow, float x, float y, float z, float wAxis = 0.0f) {
    float sum = 0.0f;
    for (int k = 0; k < projections; ++k) {
        const DetectorPosition p = detectorPosition(matrices + 16 * k, x, y, z);
        const float value = fetch(p.u + 0.5f, (p.v - static_cast<float>(firstRow)) + 0.5f, k);
        if (value == value) {
            sum += wAxis > 0.0f ? distanceWeight(matrices + 16 * k, x, y, z, wAxis) * value : value;
        }
    }
    return sum;
}

// Batches of N projections of the GPU path, whose window of R rows of W pixels is one texture layer: at most
// 2048 layers per batch.
inline Split textureBatchSplit(std::int64_t projections, std::int64_t rows, std::int64_t width) {
    std::int64_t first = backprojectionBudget / (rows * width);
    first = first < projections ? first : projections;
    first = first < 1 ? 1 : first;
    return evenSplit(projections, first < 2048 ? first : 2048);
}

// One launch of the GPU kernel over a slab of c slices from z0, run on the host: every voxel adds its
// textured sum over the batch's n projections (matrices: 16 floats each), voxel (x, y) of slab slice zs at
// (zs·Y + y)·X + x.
template <typename Fetch>
inline void backprojectSlabTextured(const Fetch& fetch, int n, float* slab, int c, int Y, int X, const float* matrices,
                                    int z0, int r0, float wAxis = 0.0f) {
    for (int zs = 0; zs < c; ++zs) {
        for (int y = 0; y < Y; ++y) {
            for (int x = 0; x < X; ++x) {
                slab[(static_cast<std::int64_t>(zs) * Y + y) * X + x] +=
                    backprojectVoxelTextured(matrices, n, fetch, r0, static_cast<float>(x), static_cast<float>(y),
                                             static_cast<float>(zs + z0), wAxis);
            }
        }
    }
}
