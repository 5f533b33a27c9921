#include "MCS/detector/FlatPanelBinning.h"
#include "MCS/global/global.h"

namespace {

__global__ void kernel_flatPanelParticleAdd(const Particle* photons, unsigned n, FlatPanelGrid grid) {
    const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) {
        flatPanelParticleAdd(photons[i], grid);
    }
}

} // namespace

void kernelFlatPanelParticleAddLaunch(const Particle* d_photons, unsigned n, const FlatPanelGrid& grid) {
    if (n == 0) {
        return;
    }
    kernel_flatPanelParticleAdd<<<(n + 511) / 512, 512>>>(d_photons, n, grid);
    cuda_error_check("Error ", " kernel_flatPanelParticleAdd");
}
