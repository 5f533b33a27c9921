#pragma once

// The CPU backprojection's inner loop: one row of voxels (x = 0 … X − 1 at row y of slice z) against the
// projections of a batch, projection after projection, so that each projection's pixels are read in order.
// sums[x] += projectionSample(matrix k, window k, …, x, y, z) for k = 0 … projections − 1 in that order (times
// the distance weight when wAxis is positive): the result is the scalar voxel rule's to the last bit,
// whichever version runs.
//
// Arguments as projectionSample (BackprojectionMath.h): `matrices` holds 16 floats per projection and
// `block` a window of `rows` rows of `width` values from detector row `firstRow` per projection.

struct RowSamples {
    const float* matrices;
    int projections;
    const float* block;
    int width;
    int rows;
    int firstRow;
    // With a positive wAxis every sample is weighted by distanceWeight(…, wAxis) (a short scan); 0 adds the
    // samples as they are.
    float wAxis = 0.0f;
};

// The version this processor runs best: eight voxels at a time with AVX2 where the processor has it (the
// build's target needs no AVX2), else one voxel at a time.
void accumulateRowSamples(const RowSamples& batch, int X, float y, float z, float* sums);

// One voxel at a time, with projectionSample itself.
void accumulateRowSamplesScalar(const RowSamples& batch, int X, float y, float z, float* sums);

// Eight voxels at a time; only where avx2RowsAvailable() is true.
void accumulateRowSamplesAvx2(const RowSamples& batch, int X, float y, float z, float* sums);
bool avx2RowsAvailable();
