#pragma once

// The photon stack of one simulation: one photon and one generator state per photon of a pass, on the host
// and, in GPU mode, on the device. Photon i always draws from state i. The states are seeded once and never
// reset, so every pass continues the sequences where the previous one stopped.

#include "MCS/processes/Particle.h"

#include <cstdint>
#include <vector>

class ParticleBuilder {
public:
    ParticleBuilder() = default;
    ~ParticleBuilder();
    ParticleBuilder(const ParticleBuilder&) = delete;
    ParticleBuilder& operator=(const ParticleBuilder&) = delete;

    // Builds the stack of nb_particles photons and seeds the states from seed; in GPU mode also allocates
    // the device arrays and uploads the states (the device photons are left to the source kernel). A stack
    // built before is released first. Fails with std::runtime_error when a device allocation or copy fails.
    void init(unsigned nb_particles, unsigned seed, bool gpu);

    void copy_particles_cpu2gpu();
    void copy_particles_gpu2cpu();

    Particle* particles = nullptr;   // host photons
    Particle* d_particles = nullptr; // device photons; null in CPU mode
    KissState* states = nullptr;     // host generator states
    KissState* d_states = nullptr;   // device generator states; null in CPU mode
    std::uint32_t nb_particles = 0;
    std::uint32_t seed = 0;

private:
    void release() noexcept;
    void allocateDevice();
    void releaseDevice() noexcept;

    std::vector<Particle> hostParticles_;
    std::vector<KissState> hostStates_;
};
