#pragma once

// The GPU side of the noise model behind plain C++ declarations, so that Noise compiles with or without
// the CUDA toolkit. Calls that can fail return the CUDA runtime's status as an int, 0 for success; a build
// without GPU support fails every allocation, so no GPU conversion can be reached there. Launchers return
// at once; their status is read with tvk::gpu::lastError().

#include "renderer/NoiseConversion.h"

#include <kissfft/kiss_fft.h>

#include <cstddef>

namespace noisegpu {

int allocateStates(RandnKiss** states, std::size_t count) noexcept;
void releaseStates(RandnKiss* states) noexcept;

// Blocks of 16 × 16 threads, one thread per pixel, on the default stream; the kernels are defined in
// NoiseKernels.cu.
void launchInitRndStates(RandnKiss* states, int width, int height, unsigned seed) noexcept;
void launchConvertToNoisyIntensityX(kiss_fft_cpx* data, RandnKiss* states, int width, int height, float detectedXFlux,
                                    float detectionEfficiency) noexcept;
void launchConvertToNoisyIntensityRadio(kiss_fft_cpx* data, RandnKiss* states, int width, int height,
                                        const SensorConversion& sensor) noexcept;

} // namespace noisegpu
