// Kernels of the Fresnel propagation. Each body is one call of a function of FresnelPropagator.h, the
// same function the host loops call.

#include "renderer/FresnelPropagator.h"
#include "renderer/WavePropagationGpu.h"

#include <cuda_runtime.h>

__global__ void propagate_kernel(float2* spectrum, int width, int height, double phaseFactor, float fx, float fy) {
    const int x = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int y = static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y);
    if (x >= width || y >= height) {
        return;
    }
    const int k = y * width + x;
    spectrum[k] = tvk::toFloat2(
        applyFresnelPhase(tvk::toCpx(spectrum[k]), fresnelPhase(x, y, width, height, fx, fy, phaseFactor)));
}

__global__ void removeCoherence_kernel(float2* data, int count) {
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < count) {
        data[i] = tvk::toFloat2(squaredModulus(tvk::toCpx(data[i])));
    }
}

namespace wavegpu {

void launchPropagate(float2* spectrum, int width, int height, double phaseFactor, float fx, float fy) noexcept {
    const dim3 threads(16, 16);
    const dim3 blocks((static_cast<unsigned>(width) + 15u) / 16u, (static_cast<unsigned>(height) + 15u) / 16u);
    propagate_kernel<<<blocks, threads>>>(spectrum, width, height, phaseFactor, fx, fy);
}

void launchRemoveCoherence(float2* data, int count) noexcept {
    constexpr unsigned threadsPerBlock = 256;
    const dim3 blocks((static_cast<unsigned>(count) + threadsPerBlock - 1u) / threadsPerBlock);
    removeCoherence_kernel<<<blocks, threadsPerBlock>>>(data, count);
}

} // namespace wavegpu
