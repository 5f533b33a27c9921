#include "MCS/global/PhotonNavigator.h"
#include "MCS/global/global.h"

namespace {

__device__ NavigatorScene deviceScene(BaseObject** objects, int* object_materials, const MaterialsTable& materials,
                                      const PhotonCrossSectionTable& cs, const GlobalSimulationParameters& params) {
    return NavigatorScene{objects, object_materials, materials, cs, params};
}

} // namespace

__global__ void kernel_photon_navigator(Particle* photons, KissState* states, unsigned count, BaseObject** objects,
                                        int* object_materials, MaterialsTable materials, PhotonCrossSectionTable cs,
                                        GlobalSimulationParameters params, unsigned* in_flight) {
    const NavigatorScene scene = deviceScene(objects, object_materials, materials, cs, params);
    photonNavigatorThread(blockIdx.x * blockDim.x + threadIdx.x, photons, states, count, scene, in_flight);
}

// A second entry point with the same parameters and the same body.
__global__ void kernel_photon_generator_navigator_detector(Particle* photons, KissState* states, unsigned count,
                                                           BaseObject** objects, int* object_materials,
                                                           MaterialsTable materials, PhotonCrossSectionTable cs,
                                                           GlobalSimulationParameters params, unsigned* in_flight) {
    const NavigatorScene scene = deviceScene(objects, object_materials, materials, cs, params);
    photonNavigatorThread(blockIdx.x * blockDim.x + threadIdx.x, photons, states, count, scene, in_flight);
}

unsigned gpuPhotonNavigator(Particle* d_photons, KissState* d_states, unsigned count, BaseObject** d_objects,
                            int* d_object_materials, const MaterialsTable& materials, const PhotonCrossSectionTable& cs,
                            const GlobalSimulationParameters& params, unsigned block) {
    if (count == 0) {
        return 0;
    }
    if (block == 0) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "The navigator's block size is 0");
    }
    block = count < block ? count : block;
    const unsigned inFlight = countOnDevice([&](unsigned* d_in_flight) {
        kernel_photon_navigator<<<(count + block - 1) / block, block>>>(
            d_photons, d_states, count, d_objects, d_object_materials, materials, cs, params, d_in_flight);
        cuda_error_check("Error ", "Kernel_photon_navigator");
    });
    warnPhotonsAtStepLimit(inFlight, params.max_steps);
    return inFlight;
}
