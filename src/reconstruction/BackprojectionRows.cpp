// The CPU backprojection's row loop: the scalar version and the choice of the version that runs.

#include "reconstruction/BackprojectionRows.h"

#include "reconstruction/BackprojectionMath.h"

#include <cstdint>

// Adds to `sums` without clearing it, so the caller passes zeros, as backprojectBatch does.
// Projections form the outer loop: each voxel takes them in batch order, which matters because
// float addition depends on order.
void accumulateRowSamplesScalar(const RowSamples& batch, int X, float y, float z, float* sums) {
    for (int k = 0; k < batch.projections; ++k) {
        const float* m = batch.matrices + 16 * k;
        const float* window = batch.block + static_cast<std::int64_t>(k) * batch.rows * batch.width;
        // Tested once per projection, outside the voxel loop. With wAxis = 0.5 and w = 1 a sample
        // counts (0.5 / 1)² = 0.25.
        if (batch.wAxis > 0.0f) {
            for (int x = 0; x < X; ++x) {
                const float fx = static_cast<float>(x);
                sums[x] += distanceWeight(m, fx, y, z, batch.wAxis) *
                           projectionSample(m, window, batch.width, batch.rows, batch.firstRow, fx, y, z);
            }
            continue;
        }
        for (int x = 0; x < X; ++x) {
            sums[x] +=
                projectionSample(m, window, batch.width, batch.rows, batch.firstRow, static_cast<float>(x), y, z);
        }
    }
}

#ifdef QUILLON_AVX2_ROWS
bool avx2RowsAvailable() {
    return __builtin_cpu_supports("avx2");
}
#else
// Built for a processor family without AVX2: the scalar loop stands in.
bool avx2RowsAvailable() {
    return false;
}

// Keeps the name defined so that the call in accumulateRowSamples links.
void accumulateRowSamplesAvx2(const RowSamples& batch, int X, float y, float z, float* sums) {
    accumulateRowSamplesScalar(batch, X, y, z, sums);
}
#endif

void accumulateRowSamples(const RowSamples& batch, int X, float y, float z, float* sums) {
    // Initialised once, on the first call; C++ makes this thread-safe, which the OpenMP threads
    // calling it need.
    static const bool avx2 = avx2RowsAvailable();
    if (avx2) {
        accumulateRowSamplesAvx2(batch, X, y, z, sums);
    } else {
        accumulateRowSamplesScalar(batch, X, y, z, sums);
    }
}
