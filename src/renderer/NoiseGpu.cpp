#include "renderer/NoiseGpu.h"

#include "renderer/PoissonTables.h"

#if defined(QUILLON_WITH_CUDA)
#include <cuda_runtime_api.h>
#endif

namespace noisegpu {

#if defined(QUILLON_WITH_CUDA)

int allocateStates(RandnKiss** states, std::size_t count) noexcept {
    return static_cast<int>(cudaMalloc(reinterpret_cast<void**>(states), count * sizeof(RandnKiss)));
}

int copyPoissonTable(const PoissonTable& host, PoissonTable& device) noexcept {
    constexpr std::size_t thresholdBytes = poissonThresholdCount * sizeof(std::uint32_t);
    constexpr std::size_t guideBytes = poissonGuideCount * sizeof(std::uint8_t);
    device = PoissonTable{nullptr, nullptr};
    void* block = nullptr;
    cudaError_t status = cudaMalloc(&block, thresholdBytes + guideBytes);
    if (status != cudaSuccess) {
        return static_cast<int>(status);
    }
    auto* guide = static_cast<std::uint8_t*>(block) + thresholdBytes;
    status = cudaMemcpy(block, host.thresholds, thresholdBytes, cudaMemcpyHostToDevice);
    if (status == cudaSuccess) {
        status = cudaMemcpy(guide, host.guide, guideBytes, cudaMemcpyHostToDevice);
    }
    if (status != cudaSuccess) {
        cudaFree(block);
        return static_cast<int>(status);
    }
    device = PoissonTable{static_cast<const std::uint32_t*>(block), guide};
    return 0;
}

void releaseDeviceMemory(void* block) noexcept {
    cudaFree(block);
}

#else

namespace {
constexpr int noGpuSupport = -1;
} // namespace

int allocateStates(RandnKiss** states, std::size_t) noexcept {
    *states = nullptr;
    return noGpuSupport;
}
int copyPoissonTable(const PoissonTable&, PoissonTable& device) noexcept {
    device = PoissonTable{nullptr, nullptr};
    return noGpuSupport;
}
void releaseDeviceMemory(void*) noexcept {}
void launchInitRndStates(RandnKiss*, int, int, unsigned) noexcept {}
void launchConvertToNoisyIntensityX(kiss_fft_cpx*, RandnKiss*, int, int, float, float, const PoissonTable&) noexcept {}
void launchConvertToNoisyIntensityRadio(kiss_fft_cpx*, RandnKiss*, int, int, const SensorConversion&) noexcept {}

#endif

} // namespace noisegpu
