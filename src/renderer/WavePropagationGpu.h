#pragma once

// Launchers of the propagation kernels (WavePropagationKernels.cu) behind plain C++ declarations, so that
// the host code compiles with or without the CUDA toolkit. They launch on the default stream of the
// current device and return at once; the caller reads the launch status with tvk::gpu::lastError().

struct float2;

namespace wavegpu {

// propagate_kernel: every spectrum sample times the Fresnel propagator (16 × 16 threads per block).
void launchPropagate(float2* spectrum, int width, int height, double phaseFactor, float fx, float fy) noexcept;

// removeCoherence_kernel: every value replaced by its squared modulus (256 threads per block).
void launchRemoveCoherence(float2* data, int count) noexcept;

} // namespace wavegpu
