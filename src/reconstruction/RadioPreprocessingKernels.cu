// The kernels of the GPU radiograph preprocessing: each runs the per-thread operator of its struct in
// RadioPreprocessingKernels.h, which the host tests run over the same grid.

#include "reconstruction/RadioPreprocessingGpu.h"

#include <cuda_runtime.h>

namespace {

template <typename Kernel> __device__ void runThread(const Kernel& kernel) {
    kernel(static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x),
           static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y),
           static_cast<int>(blockIdx.z * blockDim.z + threadIdx.z));
}

template <typename Kernel> dim3 grid(const Kernel& kernel) {
    const LaunchShape s = kernel.shape();
    return dim3(s.gridX, s.gridY, s.gridZ);
}

template <typename Kernel> dim3 block(const Kernel& kernel) {
    const LaunchShape s = kernel.shape();
    return dim3(s.blockX, s.blockY, s.blockZ);
}

} // namespace

__global__ void kernel_flatDarkCorrection(FlatDarkCorrectionKernel kernel) {
    runThread(kernel);
}
__global__ void horizontal_padding_holdValue(HorizontalPaddingHoldKernel kernel) {
    runThread(kernel);
}
__global__ void horizontal_padding_mirrorValue(HorizontalPaddingMirrorKernel kernel) {
    runThread(kernel);
}
__global__ void kernel_rowBandLevels(RowBandLevelKernel kernel) {
    runThread(kernel);
}
__global__ void kernel_columnBandLevels(ColumnBandLevelKernel kernel) {
    runThread(kernel);
}
__global__ void padding_fadeValue(PaddingFadeKernel kernel) {
    runThread(kernel);
}
__global__ void kernel_borderContent(BorderContentKernel kernel) {
    runThread(kernel);
}
__global__ void kernel_outsideDeparture(OutsideDepartureKernel kernel) {
    runThread(kernel);
}
__global__ void kernel_openBeamChange(OpenBeamChangeKernel kernel) {
    runThread(kernel);
}
__global__ void kernel_borderRows(BorderRowKernel kernel) {
    runThread(kernel);
}
__global__ void PaganinFilter(PaganinKernel kernel) {
    runThread(kernel);
}
__global__ void removeTopBottomMargins(RemoveMarginsKernel kernel) {
    runThread(kernel);
}
__global__ void minus_log(MinusLogKernel kernel) {
    runThread(kernel);
}
__global__ void viewWeighting(ViewWeightKernel kernel) {
    runThread(kernel);
}
__global__ void horizontal_rampFilter(RampFilterKernel kernel) {
    runThread(kernel);
}
__global__ void multiply_by_factor(MultiplyByFactorKernel kernel) {
    runThread(kernel);
}

#define QUILLON_LAUNCHER(Struct, kernelName)                                                                           \
    void launchKernel(const Struct& kernel) noexcept {                                                                 \
        kernelName<<<grid(kernel), block(kernel)>>>(kernel);                                                           \
    }

QUILLON_LAUNCHER(FlatDarkCorrectionKernel, kernel_flatDarkCorrection)
QUILLON_LAUNCHER(HorizontalPaddingHoldKernel, horizontal_padding_holdValue)
QUILLON_LAUNCHER(HorizontalPaddingMirrorKernel, horizontal_padding_mirrorValue)
QUILLON_LAUNCHER(RowBandLevelKernel, kernel_rowBandLevels)
QUILLON_LAUNCHER(ColumnBandLevelKernel, kernel_columnBandLevels)
QUILLON_LAUNCHER(PaddingFadeKernel, padding_fadeValue)
QUILLON_LAUNCHER(BorderContentKernel, kernel_borderContent)
QUILLON_LAUNCHER(OutsideDepartureKernel, kernel_outsideDeparture)
QUILLON_LAUNCHER(OpenBeamChangeKernel, kernel_openBeamChange)
QUILLON_LAUNCHER(BorderRowKernel, kernel_borderRows)
QUILLON_LAUNCHER(PaganinKernel, PaganinFilter)
QUILLON_LAUNCHER(RemoveMarginsKernel, removeTopBottomMargins)
QUILLON_LAUNCHER(MinusLogKernel, minus_log)
QUILLON_LAUNCHER(ViewWeightKernel, viewWeighting)
QUILLON_LAUNCHER(RampFilterKernel, horizontal_rampFilter)
QUILLON_LAUNCHER(MultiplyByFactorKernel, multiply_by_factor)
