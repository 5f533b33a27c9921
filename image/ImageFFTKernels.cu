// Element-wise kernels of the FFT image and the device operators on float2. Each kernel body is one call
// of an element function of ImageFFTComplex.h, the same function the host loops call.

#include "image/ImageFFTComplex.h"
#include "image/ImageFFTGpu.h"

#include <cuda_runtime.h>

__device__ float2 operator+(const float2& p, const float2& q) { return tvk::toFloat2(tvk::complexAdd(tvk::toCpx(p), tvk::toCpx(q))); }
__device__ float2 operator-(const float2& p, const float2& q) { return tvk::toFloat2(tvk::complexSub(tvk::toCpx(p), tvk::toCpx(q))); }
__device__ float2 operator*(const float2& p, const float2& q) { return tvk::toFloat2(tvk::complexMul(tvk::toCpx(p), tvk::toCpx(q))); }
__device__ float2 operator/(const float2& p, const float2& q) { return tvk::toFloat2(tvk::complexDiv(tvk::toCpx(p), tvk::toCpx(q))); }

namespace tvk {

namespace {

constexpr unsigned threadsPerBlock = 256;

// (n + 255) / 256 blocks, formed in 32-bit unsigned arithmetic.
dim3 blocksFor(int n) { return dim3((static_cast<unsigned>(n) + threadsPerBlock - 1u) / threadsPerBlock); }

// 32-bit signed element index; threads at or past n do nothing.
__device__ int elementIndex() { return static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); }

} // namespace

__global__ void fill_kernel(float2* data, int n, float2 value) {
    const int i = elementIndex();
    if (i < n) {
        data[i] = value;
    }
}

__global__ void addVecs(const float2* a, const float2* b, float2* out, int n) {
    const int i = elementIndex();
    if (i < n) {
        out[i] = a[i] + b[i];
    }
}

__global__ void subVecs(const float2* a, const float2* b, float2* out, int n) {
    const int i = elementIndex();
    if (i < n) {
        out[i] = a[i] - b[i];
    }
}

__global__ void mulVecs(const float2* a, const float2* b, float2* out, int n) {
    const int i = elementIndex();
    if (i < n) {
        out[i] = a[i] * b[i];
    }
}

__global__ void mulVecs(const float2* a, const float* r, float2* out, int n) {
    const int i = elementIndex();
    if (i < n) {
        out[i] = toFloat2(complexScale(toCpx(a[i]), r[i]));
    }
}

__global__ void divVecs(const float2* a, const float2* b, float2* out, int n) {
    const int i = elementIndex();
    if (i < n) {
        out[i] = a[i] / b[i];
    }
}

__global__ void addVecScalar(const float2* a, float2 s, float2* out, int n) {
    const int i = elementIndex();
    if (i < n) {
        out[i] = a[i] + s;
    }
}

__global__ void mulVecScalar(const float2* a, float2 s, float2* out, int n) {
    const int i = elementIndex();
    if (i < n) {
        out[i] = a[i] * s;
    }
}

__global__ void normalizeFFT(float2* data, int n, float f) {
    const int i = elementIndex();
    if (i < n) {
        data[i] = toFloat2(complexNormalise(toCpx(data[i]), f));
    }
}

namespace gpu {

void launchFill(float2* data, int n, kiss_fft_cpx value) noexcept {
    fill_kernel<<<blocksFor(n), threadsPerBlock>>>(data, n, toFloat2(value));
}

void launchAddVecs(const float2* a, const float2* b, float2* out, int n) noexcept {
    addVecs<<<blocksFor(n), threadsPerBlock>>>(a, b, out, n);
}

void launchSubVecs(const float2* a, const float2* b, float2* out, int n) noexcept {
    subVecs<<<blocksFor(n), threadsPerBlock>>>(a, b, out, n);
}

void launchMulVecs(const float2* a, const float2* b, float2* out, int n) noexcept {
    mulVecs<<<blocksFor(n), threadsPerBlock>>>(a, b, out, n);
}

void launchMulVecs(const float2* a, const float* r, float2* out, int n) noexcept {
    mulVecs<<<blocksFor(n), threadsPerBlock>>>(a, r, out, n);
}

void launchDivVecs(const float2* a, const float2* b, float2* out, int n) noexcept {
    divVecs<<<blocksFor(n), threadsPerBlock>>>(a, b, out, n);
}

void launchAddVecScalar(const float2* a, kiss_fft_cpx s, float2* out, int n) noexcept {
    addVecScalar<<<blocksFor(n), threadsPerBlock>>>(a, toFloat2(s), out, n);
}

void launchMulVecScalar(const float2* a, kiss_fft_cpx s, float2* out, int n) noexcept {
    mulVecScalar<<<blocksFor(n), threadsPerBlock>>>(a, toFloat2(s), out, n);
}

void launchNormalizeFFT(float2* data, int n, float divisor) noexcept {
    normalizeFFT<<<blocksFor(n), threadsPerBlock>>>(data, n, divisor);
}

} // namespace gpu

} // namespace tvk
