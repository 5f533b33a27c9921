// The CPU voxel rule on eight consecutive voxels of a row at a time, compiled for AVX2 (this file only; the
// dispatcher calls it where the processor has AVX2). The position is detectorPosition itself, on a pack of
// eight x; the rounding is roundf's (halves away from zero) done in integers, without a library call; the
// pixel is read with a masked gather. Every lane equals projectionSample to the last bit: the same float
// operations in the same order (no fused multiply-add in this file), and the same accepted pixels.
//
// Only what this file defines with internal linkage is compiled for AVX2: it uses no inline function of
// another header but detectorPosition on its own pack type, so that no AVX2 copy of a shared inline
// function can stand in for the generic one elsewhere in the program.

#include "reconstruction/BackprojectionRows.h"

#include "reconstruction/BackprojectionMath.h"

#include <immintrin.h>

namespace {

// Eight floats with the operations detectorPosition applies to x.
struct Lanes8 {
    __m256 v;
};

inline Lanes8 operator*(float s, Lanes8 a) {
    return {_mm256_mul_ps(_mm256_set1_ps(s), a.v)};
}
inline Lanes8 operator+(Lanes8 a, float s) {
    return {_mm256_add_ps(a.v, _mm256_set1_ps(s))};
}
inline Lanes8 operator+(float s, Lanes8 a) {
    return {_mm256_add_ps(_mm256_set1_ps(s), a.v)};
}
inline Lanes8 operator/(Lanes8 a, Lanes8 b) {
    return {_mm256_div_ps(a.v, b.v)};
}

// (int)roundf(p) for every p whose rounded value an int holds; any other p (NaN, |p| ≥ 2^31) gives a value
// near INT_MIN or INT_MAX, outside every detector. Truncation, then one up or down when the dropped fraction
// (exact, p − trunc(p)) is at least one half.
inline __m256i roundHalfAwayFromZero(__m256 p) {
    const __m256i truncated = _mm256_cvttps_epi32(p);
    const __m256 fraction = _mm256_sub_ps(p, _mm256_cvtepi32_ps(truncated));
    const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(fraction, _mm256_set1_ps(0.5f), _CMP_GE_OQ));
    const __m256i down = _mm256_castps_si256(_mm256_cmp_ps(fraction, _mm256_set1_ps(-0.5f), _CMP_LE_OQ));
    // A true comparison is −1 in every bit.
    return _mm256_add_epi32(_mm256_sub_epi32(truncated, up), down);
}

// Lanes where 0 ≤ i < n.
inline __m256i inRange(__m256i i, int n) {
    return _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), i),
                               _mm256_cmpgt_epi32(_mm256_set1_epi32(n), i));
}

} // namespace

void accumulateRowSamplesAvx2(const RowSamples& batch, int X, float y, float z, float* sums) {
    // Locals, so that the compiler sees that the stores into sums change neither the matrix nor the sizes
    // and keeps every per-projection product out of the loop over x.
    const int width = batch.width;
    const int rows = batch.rows;
    const __m256i firstRow = _mm256_set1_epi32(batch.firstRow);
    const __m256i widths = _mm256_set1_epi32(width);
    const __m256i laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const long long window = static_cast<long long>(rows) * width;
    const bool weighted = batch.wAxis > 0.0f;
    for (int k = 0; k < batch.projections; ++k) {
        float m[16];
        for (int i = 0; i < 16; ++i) {
            m[i] = batch.matrices[16 * k + i];
        }
        const float* pixels = batch.block + k * window;
        for (int x0 = 0; x0 < X; x0 += 8) {
            const __m256i xi = _mm256_add_epi32(_mm256_set1_epi32(x0), laneIndex);
            const __m256i voxel = _mm256_cmpgt_epi32(_mm256_set1_epi32(X), xi);
            const DetectorPositionOf<Lanes8> p = detectorPosition(m, Lanes8{_mm256_cvtepi32_ps(xi)}, y, z);
            const __m256i column = roundHalfAwayFromZero(p.u.v);
            const __m256i row = _mm256_sub_epi32(roundHalfAwayFromZero(p.v.v), firstRow);
            const __m256i taken = _mm256_and_si256(voxel, _mm256_and_si256(inRange(column, width), inRange(row, rows)));
            const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(row, widths), column);
            const __m256 value =
                _mm256_mask_i32gather_ps(_mm256_setzero_ps(), pixels, offset, _mm256_castsi256_ps(taken), 4);
            // NaN adds nothing: the sample is 0 there, as in projectionSample.
            __m256 sample = _mm256_and_ps(value, _mm256_cmp_ps(value, value, _CMP_EQ_OQ));
            if (weighted) {
                // distanceWeight, lane by lane in its operations: (wAxis / w)².
                const Lanes8 xs{_mm256_cvtepi32_ps(xi)};
                const Lanes8 w = (m[3] * xs + m[7] * y) + (m[11] * z + m[15]);
                const __m256 r = _mm256_div_ps(_mm256_set1_ps(batch.wAxis), w.v);
                sample = _mm256_mul_ps(_mm256_mul_ps(r, r), sample);
            }
            const __m256 sum = _mm256_add_ps(_mm256_maskload_ps(sums + x0, voxel), sample);
            _mm256_maskstore_ps(sums + x0, voxel, sum);
        }
    }
}
