// The blur grid's fill and read-back kernels; each body is one call of the functions of LinearBlur.h that the
// host loops call.

#include "renderer/LinearBlur.h"
#include "renderer/LinearBlurGpu.h"

#include <cuda_runtime.h>

namespace {

constexpr unsigned blockSide = 16;

dim3 gridFor(int width, int height) {
    return dim3((static_cast<unsigned>(width) + blockSide - 1u) / blockSide,
                (static_cast<unsigned>(height) + blockSide - 1u) / blockSide);
}

} // namespace

__global__ void fillBlurGrid_kernel(const kiss_fft_cpx* image, int width, int height, kiss_fft_cpx* grid, int gridWidth,
                                    int gridHeight, bool extend) {
    const int x = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int y = static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y);
    if (x < gridWidth && y < gridHeight) {
        grid[static_cast<long>(y) * gridWidth + x] =
            blurGridValue(image, width, height, gridWidth, gridHeight, x, y, extend);
    }
}

__global__ void readBlurGrid_kernel(const kiss_fft_cpx* grid, int gridWidth, kiss_fft_cpx* image, int width,
                                    int height) {
    const int x = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int y = static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y);
    if (x < width && y < height) {
        image[static_cast<long>(y) * width + x] = grid[static_cast<long>(y) * gridWidth + x];
    }
}

namespace blurgpu {

void launchFillBlurGrid(const kiss_fft_cpx* image, int width, int height, kiss_fft_cpx* grid, int gridWidth,
                        int gridHeight, bool extend) noexcept {
    fillBlurGrid_kernel<<<gridFor(gridWidth, gridHeight), dim3(blockSide, blockSide)>>>(image, width, height, grid,
                                                                                        gridWidth, gridHeight, extend);
}

void launchReadBlurGrid(const kiss_fft_cpx* grid, int gridWidth, kiss_fft_cpx* image, int width, int height) noexcept {
    readBlurGrid_kernel<<<gridFor(width, height), dim3(blockSide, blockSide)>>>(grid, gridWidth, image, width, height);
}

} // namespace blurgpu
