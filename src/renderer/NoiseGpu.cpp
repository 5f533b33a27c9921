#include "renderer/NoiseGpu.h"

#if defined(QUILLON_WITH_CUDA)
#include <cuda_runtime_api.h>
#endif

namespace noisegpu {

#if defined(QUILLON_WITH_CUDA)

int allocateStates(RandnKiss** states, std::size_t count) noexcept {
    return static_cast<int>(cudaMalloc(reinterpret_cast<void**>(states), count * sizeof(RandnKiss)));
}

void releaseStates(RandnKiss* states) noexcept {
    cudaFree(states);
}

#else

namespace {
constexpr int noGpuSupport = -1;
} // namespace

int allocateStates(RandnKiss** states, std::size_t) noexcept {
    *states = nullptr;
    return noGpuSupport;
}
void releaseStates(RandnKiss*) noexcept {}
void launchInitRndStates(RandnKiss*, int, int, unsigned) noexcept {}
void launchConvertToNoisyIntensityX(kiss_fft_cpx*, RandnKiss*, int, int, float, float) noexcept {}
void launchConvertToNoisyIntensityRadio(kiss_fft_cpx*, RandnKiss*, int, int, const SensorConversion&) noexcept {}

#endif

} // namespace noisegpu
