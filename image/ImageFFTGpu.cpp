#include "image/ImageFFTGpu.h"

#include "core/GpuSupport.h"

#include <string>

#if defined(QUILLON_WITH_CUDA)
#include <cuda_runtime_api.h>
#include <cufft.h>
#endif

namespace tvk::gpu {

std::string failureText(int status, const char* function, const char* file, int line) {
    int device = -1;
    std::string error;
#if defined(QUILLON_WITH_CUDA)
    if (cudaGetDevice(&device) != cudaSuccess) {
        device = -1;
    }
    error = cudaGetErrorString(static_cast<cudaError_t>(status));
#else
    (void)status;
    error = gpuUnavailableReason();
#endif
    return "Cuda error with device:" + std::to_string(device) + " Error:" + error + " Function:" + function +
           " File:" + file + " Line:" + std::to_string(line);
}

#if defined(QUILLON_WITH_CUDA)

static_assert(sizeof(cufftHandle) == sizeof(int), "cuFFT plans are kept as int");

namespace {
int status(cudaError_t result) noexcept { return static_cast<int>(result); }
constexpr std::size_t complexPitch = 2 * sizeof(float);
} // namespace

void forgetLastError() noexcept { cudaGetLastError(); }

int lastError() noexcept { return status(cudaGetLastError()); }

int allocate(float2** buffer, std::size_t bytes) noexcept { return status(cudaMalloc(reinterpret_cast<void**>(buffer), bytes)); }

int release(float2* buffer) noexcept { return status(cudaFree(buffer)); }

int clear(void* buffer, std::size_t bytes) noexcept { return status(cudaMemset(buffer, 0, bytes)); }

int copyToHost(void* host, const void* device, std::size_t bytes) noexcept {
    return status(cudaMemcpy(host, device, bytes, cudaMemcpyDeviceToHost));
}

int copyToDevice(void* device, const void* host, std::size_t bytes) noexcept {
    return status(cudaMemcpy(device, host, bytes, cudaMemcpyHostToDevice));
}

int copyPartToHost(float* host, const void* firstPart, int count) noexcept {
    return status(cudaMemcpy2D(host, sizeof(float), firstPart, complexPitch, sizeof(float),
                               static_cast<std::size_t>(count), cudaMemcpyDeviceToHost));
}

int copyPartToDevice(void* firstPart, const float* host, int count) noexcept {
    return status(cudaMemcpy2D(firstPart, complexPitch, host, sizeof(float), sizeof(float),
                               static_cast<std::size_t>(count), cudaMemcpyHostToDevice));
}

int createPlan(int* plan, int rows, int columns) noexcept { return cufftPlan2d(plan, rows, columns, CUFFT_C2C); }

void destroyPlan(int plan) noexcept { cufftDestroy(plan); }

int transformForward(int plan, float2* in, float2* out) noexcept {
    return cufftExecC2C(plan, reinterpret_cast<cufftComplex*>(in), reinterpret_cast<cufftComplex*>(out),
                        CUFFT_FORWARD);
}

int transformInverse(int plan, float2* in, float2* out) noexcept {
    return cufftExecC2C(plan, reinterpret_cast<cufftComplex*>(in), reinterpret_cast<cufftComplex*>(out),
                        CUFFT_INVERSE);
}

#else

// Without GPU support every call fails, so the first step of a GPU image (its allocation) raises the CUDA
// failure and no other GPU path can be reached.
namespace {
constexpr int noGpuSupport = -1;
} // namespace

void forgetLastError() noexcept {}
int lastError() noexcept { return noGpuSupport; }
int allocate(float2** buffer, std::size_t) noexcept {
    *buffer = nullptr;
    return noGpuSupport;
}
int release(float2*) noexcept { return noGpuSupport; }
int clear(void*, std::size_t) noexcept { return noGpuSupport; }
int copyToHost(void*, const void*, std::size_t) noexcept { return noGpuSupport; }
int copyToDevice(void*, const void*, std::size_t) noexcept { return noGpuSupport; }
int copyPartToHost(float*, const void*, int) noexcept { return noGpuSupport; }
int copyPartToDevice(void*, const float*, int) noexcept { return noGpuSupport; }
int createPlan(int*, int, int) noexcept { return noGpuSupport; }
void destroyPlan(int) noexcept {}
int transformForward(int, float2*, float2*) noexcept { return noGpuSupport; }
int transformInverse(int, float2*, float2*) noexcept { return noGpuSupport; }
void launchFill(float2*, int, kiss_fft_cpx) noexcept {}
void launchAddVecs(const float2*, const float2*, float2*, int) noexcept {}
void launchSubVecs(const float2*, const float2*, float2*, int) noexcept {}
void launchMulVecs(const float2*, const float2*, float2*, int) noexcept {}
void launchMulVecs(const float2*, const float*, float2*, int) noexcept {}
void launchDivVecs(const float2*, const float2*, float2*, int) noexcept {}
void launchAddVecScalar(const float2*, kiss_fft_cpx, float2*, int) noexcept {}
void launchMulVecScalar(const float2*, kiss_fft_cpx, float2*, int) noexcept {}
void launchNormalizeFFT(float2*, int, float) noexcept {}

#endif

} // namespace tvk::gpu
