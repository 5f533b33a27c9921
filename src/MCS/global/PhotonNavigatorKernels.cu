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

// The photons go in slices of gpuNavigatorSlice, each launch waited for, so that the control's flag is read
// and the progress told between two slices; a photon's result does not depend on its slice.
NavigatorResult gpuPhotonNavigator(Particle* d_photons, KissState* d_states, unsigned count, BaseObject** d_objects,
                                   int* d_object_materials, const MaterialsTable& materials,
                                   const PhotonCrossSectionTable& cs, const GlobalSimulationParameters& params,
                                   unsigned block, const PassControl& control) {
    if (count == 0) {
        return NavigatorResult{};
    }
    if (block == 0) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "The navigator's block size is 0");
    }
    NavigatorResult result;
    PassProgress progress(control, count);
    result.in_flight = countOnDevice([&](unsigned* d_in_flight) {
        for (unsigned first = 0; first < count;) {
            if (control.cancelled()) {
                result.cancelled = true;
                return;
            }
            const unsigned n = count - first < gpuNavigatorSlice ? count - first : gpuNavigatorSlice;
            const unsigned threads = n < block ? n : block;
            kernel_photon_navigator<<<(n + threads - 1) / threads, threads>>>(
                d_photons + first, d_states + first, n, d_objects, d_object_materials, materials, cs, params,
                d_in_flight);
            cuda_error_check("Error ", "Kernel_photon_navigator");
            HandleError(cudaDeviceSynchronize(), __FILE__, __LINE__);
            progress.add(n);
            first += n;
        }
    });
    if (!result.cancelled) {
        warnPhotonsAtStepLimit(result.in_flight, params.max_steps);
    }
    return result;
}
