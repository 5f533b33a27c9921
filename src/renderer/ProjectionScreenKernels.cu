// The object-wave kernel of ProjectionScreen::convertToWave. Its body is one call of applyObjectWave
// (ObjectWave.h), the function the host loop calls.

#include "renderer/ObjectWave.h"
#include "renderer/ProjectionScreenGpu.h"

#include <cuda_runtime.h>

__global__ void convertToWave_kernel(const float* values, float2* wave, int count, float amplitudeCoefficient,
                                     float phaseCoefficient) {
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < count) {
        wave[i] =
            tvk::toFloat2(applyObjectWave(tvk::toCpx(wave[i]), values[i], amplitudeCoefficient, phaseCoefficient));
    }
}

namespace screengpu {

int allocateFloats(float** buffer, std::size_t count) noexcept {
    return static_cast<int>(cudaMalloc(reinterpret_cast<void**>(buffer), count * sizeof(float)));
}

int releaseFloats(float* buffer) noexcept {
    return static_cast<int>(cudaFree(buffer));
}

void launchConvertToWave(const float* values, float2* wave, int count, float amplitudeCoefficient,
                         float phaseCoefficient) noexcept {
    constexpr unsigned threadsPerBlock = 256;
    const dim3 blocks((static_cast<unsigned>(count) + threadsPerBlock - 1u) / threadsPerBlock);
    convertToWave_kernel<<<blocks, threadsPerBlock>>>(values, wave, count, amplitudeCoefficient, phaseCoefficient);
}

} // namespace screengpu
