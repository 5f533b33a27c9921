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
// One device block holding a copy of the host's Poisson tables (`host`, of the sizes in PoissonTables.h);
// `device` views it, its thresholds at the block's start.
int copyPoissonTable(const PoissonTable& host, PoissonTable& device) noexcept;
// Frees a block of allocateStates or copyPoissonTable (null: nothing).
void releaseDeviceMemory(void* block) noexcept;

// Blocks of 16 × 16 threads, one thread per pixel, on the default stream; the kernels are defined in
// NoiseKernels.cu. The Poisson tables are the device copy.
void launchInitRndStates(RandnKiss* states, int width, int height, unsigned seed) noexcept;
void launchConvertToNoisyIntensityX(kiss_fft_cpx* data, RandnKiss* states, int width, int height, float detectedXFlux,
                                    float detectionEfficiency, const PoissonTable& poisson) noexcept;
void launchConvertToNoisyIntensityRadio(kiss_fft_cpx* data, RandnKiss* states, int width, int height,
                                        const SensorConversion& sensor) noexcept;

} // namespace noisegpu
