#pragma once

// The device side of the blur grid (LinearBlur.h) behind plain C++ declarations, so that the renderer compiles
// with or without the CUDA toolkit. Blocks of 16 × 16 threads, one per value written, on the default stream;
// the kernels (LinearBlurKernels.cu) call the functions the host loops call. Launchers return at once; their
// status is read with tvk::gpu::lastError(). Without GPU support they do nothing (no GPU image exists there).

#include <kissfft/kiss_fft.h>

namespace blurgpu {

void launchFillBlurGrid(const kiss_fft_cpx* image, int width, int height, kiss_fft_cpx* grid, int gridWidth,
                        int gridHeight, bool extend) noexcept;
void launchReadBlurGrid(const kiss_fft_cpx* grid, int gridWidth, kiss_fft_cpx* image, int width, int height) noexcept;

} // namespace blurgpu
