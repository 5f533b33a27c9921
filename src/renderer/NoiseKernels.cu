// The noise kernels: per-pixel seeding of the generator states and the two noisy conversions. Each kernel
// body is one call of a function of NoiseConversion.h, the same function the CPU loops call.

#include "renderer/NoiseGpu.h"

#include <cuda_runtime.h>

namespace {

constexpr unsigned blockSide = 16;

dim3 gridFor(int width, int height) {
    return dim3((static_cast<unsigned>(width) + blockSide - 1u) / blockSide,
                (static_cast<unsigned>(height) + blockSide - 1u) / blockSide);
}

// The pixel index y × width + x of this thread, or -1 outside the image.
__device__ int pixelIndex(int width, int height) {
    const int x = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int y = static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y);
    return x < width && y < height ? y * width + x : -1;
}

} // namespace

__global__ void initRndStates_kernel(RandnKiss* states, int width, int height, unsigned seed) {
    const int i = pixelIndex(width, height);
    if (i >= 0) {
        states[i].seedFromIndex(seed, static_cast<unsigned>(i));
    }
}

__global__ void convertToNoisyIntensity_X_kernel(kiss_fft_cpx* data, RandnKiss* states, int width, int height,
                                                 float detectedXFlux, float detectionEfficiency, PoissonTable poisson) {
    const int i = pixelIndex(width, height);
    if (i >= 0) {
        data[i].r = noisyDetectedElectrons(data[i].r, detectedXFlux, detectionEfficiency, states[i], poisson);
    }
}

__global__ void convertToNoisyIntensity_radio_kernel(kiss_fft_cpx* data, RandnKiss* states, int width, int height,
                                                     float countsPerElectron, float darkElectrons,
                                                     float readoutDeviation, float darkOffset, float maxCount,
                                                     float divisor, PoissonTable poisson) {
    const int i = pixelIndex(width, height);
    if (i >= 0) {
        const SensorConversion sensor{countsPerElectron, darkElectrons, readoutDeviation, darkOffset,
                                      maxCount,          divisor,       poisson};
        data[i].r = noisyCounts(data[i].r, sensor, states[i]);
    }
}

namespace noisegpu {

void launchInitRndStates(RandnKiss* states, int width, int height, unsigned seed) noexcept {
    initRndStates_kernel<<<gridFor(width, height), dim3(blockSide, blockSide)>>>(states, width, height, seed);
}

void launchConvertToNoisyIntensityX(kiss_fft_cpx* data, RandnKiss* states, int width, int height, float detectedXFlux,
                                    float detectionEfficiency, const PoissonTable& poisson) noexcept {
    convertToNoisyIntensity_X_kernel<<<gridFor(width, height), dim3(blockSide, blockSide)>>>(
        data, states, width, height, detectedXFlux, detectionEfficiency, poisson);
}

void launchConvertToNoisyIntensityRadio(kiss_fft_cpx* data, RandnKiss* states, int width, int height,
                                        const SensorConversion& sensor) noexcept {
    convertToNoisyIntensity_radio_kernel<<<gridFor(width, height), dim3(blockSide, blockSide)>>>(
        data, states, width, height, sensor.countsPerElectron, sensor.darkElectrons, sensor.readoutDeviation,
        sensor.darkOffset, sensor.maxCount, sensor.divisor, sensor.poisson);
}

} // namespace noisegpu
