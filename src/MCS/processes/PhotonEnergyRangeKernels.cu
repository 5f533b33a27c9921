#include "MCS/global/global.h"
#include "MCS/processes/PhotonEnergyRange.h"

namespace {

__global__ void kernel_stop_photons_above_table(Particle* photons, unsigned count, float E_max, unsigned* stopped) {
    const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < count && stopAboveCrossSectionTable(photons[i], E_max)) {
        atomicAdd(stopped, 1u);
    }
}

} // namespace

unsigned stopPhotonsAboveCrossSectionTableGpu(Particle* d_photons, unsigned count, const PhotonCrossSectionTable& table,
                                              unsigned blockSize) {
    if (count == 0 || blockSize == 0) {
        return 0;
    }
    const unsigned stopped = countOnDevice([&](unsigned* d_stopped) {
        kernel_stop_photons_above_table<<<(count + blockSize - 1) / blockSize, blockSize>>>(d_photons, count,
                                                                                            table.E_max, d_stopped);
        cuda_error_check("Error ", " kernel_stop_photons_above_table");
    });
    warnPhotonsAboveCrossSectionTable(stopped, table.E_max);
    return stopped;
}
