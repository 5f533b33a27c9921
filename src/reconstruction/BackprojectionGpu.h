#pragma once

// Launcher of the GPU backprojection kernel (BackprojectionKernels.cu) behind a plain C++ declaration, so
// that host code compiles with or without the CUDA toolkit.

// kernel_voxel_driven_backprojection_tex on a grid of ((X + 15) / 16, (Y + 15) / 16, c) blocks of 16 × 16
// threads, on the default stream of the current device: every voxel of the device slab (c slices from z0)
// adds backprojectVoxelTextured over the n layers of the texture (rows from r0), with the batch's matrices
// (16 floats each, in device memory) and the distance weight's wAxis (0: none). Returns at once; the caller
// reads the launch status.
void launchTexturedBackprojection(unsigned long long texture, int n, float* slab, int c, int Y, int X,
                                  const float* matrices, int z0, int r0, float wAxis) noexcept;
