// The GPU backprojection kernel: the voxel rule of BackprojectionTexture.h with the texture object's read.

#include "reconstruction/BackprojectionGpu.h"
#include "reconstruction/BackprojectionTexture.h"

#include <cuda_runtime.h>
#include <glm/mat4x4.hpp>

namespace {

// The layered texture read: point filtering, border addressing, unnormalised coordinates.
struct DeviceLayeredTexture {
    cudaTextureObject_t texture;

    __device__ float operator()(float s, float t, int layer) const { return tex2DLayered<float>(texture, s, t, layer); }
};

} // namespace

__global__ void kernel_voxel_driven_backprojection_tex(unsigned long long texture, int n, float* slab, int c, int Y,
                                                       int X, const glm::mat4* matrices, int z0, int r0, float wAxis) {
    const int x = blockIdx.x * blockDim.x + threadIdx.x;
    const int y = blockIdx.y * blockDim.y + threadIdx.y;
    const int zs = blockIdx.z * blockDim.z + threadIdx.z;
    if (x >= X || y >= Y || zs >= c) {
        return;
    }
    const DeviceLayeredTexture fetch{static_cast<cudaTextureObject_t>(texture)};
    slab[(zs * Y + y) * X + x] +=
        backprojectVoxelTextured(reinterpret_cast<const float*>(matrices), n, fetch, r0, static_cast<float>(x),
                                 static_cast<float>(y), static_cast<float>(zs + z0), wAxis);
}

void launchTexturedBackprojection(unsigned long long texture, int n, float* slab, int c, int Y, int X,
                                  const float* matrices, int z0, int r0, float wAxis) noexcept {
    const dim3 block(16, 16, 1);
    const dim3 grid((X + 15) / 16, (Y + 15) / 16, c);
    kernel_voxel_driven_backprojection_tex<<<grid, block>>>(
        texture, n, slab, c, Y, X, reinterpret_cast<const glm::mat4*>(matrices), z0, r0, wAxis);
}
