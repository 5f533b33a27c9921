#pragma once

// The GPU side of the FFT image behind plain C++ declarations, so that the image's own code compiles with
// or without the CUDA toolkit. Every call returns the CUDA runtime's (or cuFFT's) status as an int, 0 for
// success; a build without GPU support returns a failure from each of them, so a GPU image can never be
// made there. Kernel launchers return at once; their status is read with lastError().
//
// The two checks of every GPU operation:
//     QUILLON_CUDA_CHECK(tvk::gpu::copyToHost(...), "getData");   // guarded CUDA call
//     tvk::gpu::launchFill(...); QUILLON_CUDA_LAUNCH_CHECK("fill");  // launch check
// raise std::runtime_error with the CUDA failure text, through the system's raise.

#include "core/ErrorReporting.h"

#include <kissfft/kiss_fft.h>

#include <cstddef>
#include <stdexcept>
#include <string>

struct float2; // CUDA's vector type; only pointers to it cross this interface

namespace tvk::gpu {

// "Cuda error with device:<n> Error:<text> Function:<function> File:<file> Line:<line>", with the device
// that is current on the calling thread (-1 when the runtime cannot name one).
std::string failureText(int status, const char* function, const char* file, int line);

// Drops the calling thread's last runtime error once it has been reported, so that a later launch check
// does not report it a second time.
void forgetLastError() noexcept;

int lastError() noexcept; // cudaGetLastError: reads and clears the last launch error

int allocate(float2** buffer, std::size_t bytes) noexcept;
int release(float2* buffer) noexcept;
int clear(void* buffer, std::size_t bytes) noexcept;
int copyToHost(void* host, const void* device, std::size_t bytes) noexcept;
int copyToDevice(void* device, const void* host, std::size_t bytes) noexcept;
// One float per complex element: a strided copy between a packed float array and every 8th byte of a
// complex buffer, starting at `firstPart` (the real part of element 0, or 4 bytes on for the imaginary).
int copyPartToHost(float* host, const void* firstPart, int count) noexcept;
int copyPartToDevice(void* firstPart, const float* host, int count) noexcept;

// cuFFT two-dimensional complex-to-complex plans; statuses are cufftResult values.
int createPlan(int* plan, int rows, int columns) noexcept;
void destroyPlan(int plan) noexcept;
int transformForward(int plan, float2* in, float2* out) noexcept;
int transformInverse(int plan, float2* in, float2* out) noexcept;

// One thread per element, 256 per block, default stream; the kernels are defined in ImageFFTKernels.cu.
void launchFill(float2* data, int n, kiss_fft_cpx value) noexcept;
void launchAddVecs(const float2* a, const float2* b, float2* out, int n) noexcept;
void launchSubVecs(const float2* a, const float2* b, float2* out, int n) noexcept;
void launchMulVecs(const float2* a, const float2* b, float2* out, int n) noexcept;
void launchMulVecs(const float2* a, const float* r, float2* out, int n) noexcept;
void launchDivVecs(const float2* a, const float2* b, float2* out, int n) noexcept;
void launchAddVecScalar(const float2* a, kiss_fft_cpx s, float2* out, int n) noexcept;
void launchMulVecScalar(const float2* a, kiss_fft_cpx s, float2* out, int n) noexcept;
void launchNormalizeFFT(float2* data, int n, float divisor) noexcept;

} // namespace tvk::gpu

// Guarded CUDA call: one call, its status kept; a failure raises with the CUDA failure text, naming the
// short function name given and this source file and line.
#define QUILLON_CUDA_CHECK(statusExpression, functionName)                                                  \
    do {                                                                                                    \
        const int quillonCudaStatus_ = (statusExpression);                                                  \
        if (quillonCudaStatus_ != 0) {                                                                      \
            const ::std::string quillonCudaText_ =                                                          \
                ::tvk::gpu::failureText(quillonCudaStatus_, functionName, __FILE__, __LINE__);              \
            ::tvk::gpu::forgetLastError();                                                                  \
            THROW_WITH_STACKTRACE(::std::runtime_error, quillonCudaText_);                                  \
        }                                                                                                   \
    } while (false)

// Launch check: the last error of the calling thread, read once right after a launch.
#define QUILLON_CUDA_LAUNCH_CHECK(functionName) QUILLON_CUDA_CHECK(::tvk::gpu::lastError(), functionName)
