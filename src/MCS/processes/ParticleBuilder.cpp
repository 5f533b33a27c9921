/*
 * Owns the photons and generator states of a simulation on the host and, in GPU mode, their device
 * counterparts. init releases any earlier stack, allocates, then seeds the states on the host and
 * uploads them. The copy methods afterwards move photons only, never states. The public host
 * pointers refer to the private vectors and become invalid at the next init.
 */
#include "MCS/processes/ParticleBuilder.h"

#include "MCS/global/global.h"
#include "core/ErrorReporting.h"
#include "core/GpuSupport.h"

#include <random>

#if defined(QUILLON_WITH_CUDA)
#include <cuda_runtime_api.h>
#endif

ParticleBuilder::~ParticleBuilder() {
    release();
}

void ParticleBuilder::init(unsigned nbParticles, unsigned seedValue, bool gpu) {
    release();
    nb_particles = nbParticles;
    seed = seedValue;
    if (nb_particles == 0) {
        return;
    }
    // New photons are zeroed except for their two last-surface ids of -1. Status 0 is no
    // ParticleStatus, so they must be filled before use.
    hostParticles_.resize(nb_particles);
    hostStates_.resize(nb_particles);
    particles = hostParticles_.data();
    states = hostStates_.data();
    if (gpu) {
        allocateDevice();
    }
    // The same seed gives the same states on every platform, and state i does not depend on the
    // stack size.
    std::mt19937 mixer(seed);
    for (std::uint32_t i = 0; i < nb_particles; ++i) {
        states[i] = seededKissState(mixer());
    }
    if (gpu) {
#if defined(QUILLON_WITH_CUDA)
        HandleError(cudaMemcpy(d_states, states, nb_particles * sizeof(KissState), cudaMemcpyHostToDevice), __FILE__,
                    __LINE__);
#endif
    }
}

void ParticleBuilder::release() noexcept {
    releaseDevice();
    // Assigning an empty vector gives the memory back, whereas clear() would keep the capacity.
    hostParticles_ = std::vector<Particle>();
    hostStates_ = std::vector<KissState>();
    particles = nullptr;
    states = nullptr;
    nb_particles = 0;
}

#if defined(QUILLON_WITH_CUDA)

void ParticleBuilder::allocateDevice() {
    HandleError(cudaMalloc(reinterpret_cast<void**>(&d_particles), nb_particles * sizeof(Particle)), __FILE__,
                __LINE__);
    // If this allocation fails, d_particles stays set and the next release frees it.
    HandleError(cudaMalloc(reinterpret_cast<void**>(&d_states), nb_particles * sizeof(KissState)), __FILE__, __LINE__);
}

void ParticleBuilder::releaseDevice() noexcept {
    // A destructor must not throw: a failed release is logged instead of raised. A CPU-mode stack has no
    // device arrays and makes no CUDA call.
    if (d_particles != nullptr) {
        logCudaError(cudaFree(d_particles), __FILE__, __LINE__);
    }
    if (d_states != nullptr) {
        logCudaError(cudaFree(d_states), __FILE__, __LINE__);
    }
    // Nulled so that a second release, for example by the destructor after init, frees nothing
    // twice.
    d_particles = nullptr;
    d_states = nullptr;
}

// Needs a stack built with gpu set, since d_particles is null otherwise.
void ParticleBuilder::copy_particles_cpu2gpu() {
    if (nb_particles == 0) {
        return;
    }
    HandleError(cudaMemcpy(d_particles, particles, nb_particles * sizeof(Particle), cudaMemcpyHostToDevice), __FILE__,
                __LINE__);
}

void ParticleBuilder::copy_particles_gpu2cpu() {
    if (nb_particles == 0) {
        return;
    }
    HandleError(cudaMemcpy(particles, d_particles, nb_particles * sizeof(Particle), cudaMemcpyDeviceToHost), __FILE__,
                __LINE__);
}

#else

void ParticleBuilder::allocateDevice() {
    // Drops the host arrays that init has just made, so the failed call leaves an empty stack.
    release();
    THROW_WITH_STACKTRACE(std::runtime_error, "No GPU photon stack: " + gpuUnavailableReason());
}

void ParticleBuilder::releaseDevice() noexcept {}

void ParticleBuilder::copy_particles_cpu2gpu() {
    if (nb_particles != 0) {
        THROW_WITH_STACKTRACE(std::runtime_error, "No GPU photon stack: " + gpuUnavailableReason());
    }
}

void ParticleBuilder::copy_particles_gpu2cpu() {
    // Neither direction is possible in this build, so both share one check: an empty stack passes,
    // any other throws.
    copy_particles_cpu2gpu();
}

#endif
