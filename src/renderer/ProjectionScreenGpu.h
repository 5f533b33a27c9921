#pragma once

// The device side of ProjectionScreen::convertToWave behind plain C++ declarations, so that the screen's own
// code compiles with or without the CUDA toolkit. Defined in ProjectionScreenKernels.cu, which is built only
// with GPU support; callers guard their use with QUILLON_WITH_CUDA. Statuses are CUDA runtime codes, 0 for
// success; the launcher returns at once and its status is read with tvk::gpu::lastError().

#include <cstddef>

struct float2;

namespace screengpu {

int allocateFloats(float** buffer, std::size_t count) noexcept;
int releaseFloats(float* buffer) noexcept;

// convertToWave_kernel over count pixels: 256 threads per block, default stream.
void launchConvertToWave(const float* values, float2* wave, int count, float amplitudeCoefficient,
                         float phaseCoefficient) noexcept;

} // namespace screengpu
