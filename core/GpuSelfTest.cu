#include "core/GpuSupport.h"

#include <cuda_runtime.h>

#include <vector>

namespace {

QUILLON_HD inline float affine(float a, float x, float b) { return a * x + b; }

__global__ void affine_kernel(const float* x, float* y, float a, float b, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) {
        y[i] = affine(a, x[i], b);
    }
}

} // namespace

bool gpuSelfTest() noexcept {
    if (!gpuAvailable()) {
        return false;
    }
    constexpr int n = 256;
    std::vector<float> host(n);
    for (int i = 0; i < n; ++i) {
        host[i] = static_cast<float>(i);
    }
    float* x = nullptr;
    float* y = nullptr;
    bool ok = cudaMalloc(&x, n * sizeof(float)) == cudaSuccess && cudaMalloc(&y, n * sizeof(float)) == cudaSuccess &&
              cudaMemcpy(x, host.data(), n * sizeof(float), cudaMemcpyHostToDevice) == cudaSuccess;
    if (ok) {
        affine_kernel<<<(n + 127) / 128, 128>>>(x, y, 2.0f, 1.0f, n);
        ok = cudaGetLastError() == cudaSuccess &&
             cudaMemcpy(host.data(), y, n * sizeof(float), cudaMemcpyDeviceToHost) == cudaSuccess;
    }
    cudaFree(x);
    cudaFree(y);
    for (int i = 0; ok && i < n; ++i) {
        ok = host[i] == affine(2.0f, static_cast<float>(i), 1.0f);
    }
    return ok;
}
