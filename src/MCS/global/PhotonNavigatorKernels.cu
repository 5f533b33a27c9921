#include "MCS/global/PhotonNavigator.h"
#include "MCS/global/global.h"

namespace {

__device__ NavigatorScene deviceScene(BaseObject** objects, int* object_materials, const MaterialsTable& materials,
                                      const PhotonCrossSectionTable& cs, const GlobalSimulationParameters& params) {
    NavigatorScene scene;
    scene.objects = objects;
    scene.object_materials = object_materials;
    scene.materials = materials;
    scene.cs = cs;
    scene.params = params;
    return scene;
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
    unsigned* d_in_flight = nullptr;
    HandleError(cudaMalloc(&d_in_flight, sizeof(unsigned)), __FILE__, __LINE__);
    unsigned inFlight = 0;
    try {
        HandleError(cudaMemset(d_in_flight, 0, sizeof(unsigned)), __FILE__, __LINE__);
        kernel_photon_navigator<<<(count + block - 1) / block, block>>>(
            d_photons, d_states, count, d_objects, d_object_materials, materials, cs, params, d_in_flight);
        cuda_error_check("Error ", "Kernel_photon_navigator");
        HandleError(cudaMemcpy(&inFlight, d_in_flight, sizeof(unsigned), cudaMemcpyDeviceToHost), __FILE__, __LINE__);
    } catch (...) {
        logCudaError(cudaFree(d_in_flight), __FILE__, __LINE__);
        throw;
    }
    HandleError(cudaFree(d_in_flight), __FILE__, __LINE__);
    warnPhotonsAtStepLimit(inFlight, params.max_steps);
    return inFlight;
}
