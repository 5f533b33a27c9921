// The GPU path of the cone-beam source: the table upload and the generator kernel.

#include "MCS/global/global.h"
#include "MCS/sources/ConeBeamSource.h"

__global__ void kernel_cone_beam_source_primary_generator(Particle* particles, KissState* states, unsigned nbParticles,
                                                          glm::vec3 position, glm::mat3 rotation, float oneMinusCos,
                                                          ConeBeamSource::Spectrum spectrum, unsigned volume) {
    const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= nbParticles) {
        return;
    }
    cone_beam_source_primary_generator(particles[i], states[i], position, rotation, oneMinusCos, spectrum, volume);
}

void ConeBeamSource::launchPrimaries(ParticleBuilder& builder, unsigned blockSize) {
    uploadSpectrum();
    const unsigned blocks = (builder.nb_particles + blockSize - 1) / blockSize;
    kernel_cone_beam_source_primary_generator<<<blocks, blockSize>>>(
        builder.d_particles, builder.d_states, builder.nb_particles, position, get_rotation_matrix(),
        oneMinusCosAperture(), d_spectrum, volume);
    cuda_error_check("Error ", " kernel_cone_beam_source_primary_generator");
}

void ConeBeamSource::uploadSpectrum() {
    const std::size_t bytes = spectrum.size * sizeof(float);
    if (d_spectrum.energies == nullptr) {
        HandleError(cudaMalloc(reinterpret_cast<void**>(&d_spectrum.energies), bytes), __FILE__, __LINE__);
        HandleError(cudaMemcpy(d_spectrum.energies, spectrum.energies, bytes, cudaMemcpyHostToDevice), __FILE__,
                    __LINE__);
    }
    if (d_spectrum.cdf == nullptr) {
        HandleError(cudaMalloc(reinterpret_cast<void**>(&d_spectrum.cdf), bytes), __FILE__, __LINE__);
        HandleError(cudaMemcpy(d_spectrum.cdf, spectrum.cdf, bytes, cudaMemcpyHostToDevice), __FILE__, __LINE__);
    }
    d_spectrum.size = spectrum.size;
}

void ConeBeamSource::releaseDeviceSpectrum() noexcept {
    // Also called from the destructor, which must not throw: a failed release is logged.
    if (d_spectrum.energies != nullptr) {
        logCudaError(cudaFree(d_spectrum.energies), __FILE__, __LINE__);
    }
    if (d_spectrum.cdf != nullptr) {
        logCudaError(cudaFree(d_spectrum.cdf), __FILE__, __LINE__);
    }
    d_spectrum = ConeBeamSource::Spectrum();
}
