#pragma once

// One photon of the Monte Carlo engine and its random draw. Arrays of photons and of generator states are
// copied between host and device as raw memory, so the record has one layout on both sides.

#include "core/GpuSupport.h"
#include "core/KissState.h"

#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Photon states in `Particle::status`.
enum ParticleStatus : std::uint8_t {
    PARTICLE_ALIVE = 2,    // in flight
    PARTICLE_DEAD = 3,     // absorbed, below the energy cut, out of the world or scattered too often
    PARTICLE_DETECTED = 4, // entered a sensitive object
};

struct Particle {
    float energy;                      // MeV
    glm::vec3 dir;                     // unit direction of flight
    glm::vec3 pos;                     // in the length unit of the geometry
    std::uint8_t nb_scattering;        // Compton and Rayleigh interactions so far; 0 is a direct photon
    std::int16_t volume_id;            // geometry object the photon is in; 0 is the world box, -1 outside
    std::uint8_t status;               // a ParticleStatus
    std::int16_t last_volume_id = -1;  // object on whose surface the last step ended, -1 for none
    std::int32_t last_surface_id = -1; // surface of that object (box face, mesh triangle), -1 for none
};

static_assert(sizeof(Particle) == 40, "Particle is a 40-byte record");
static_assert(std::is_trivially_copyable<Particle>::value, "Particle arrays are copied as raw memory");
static_assert(offsetof(Particle, energy) == 0 && offsetof(Particle, dir) == 4 && offsetof(Particle, pos) == 16 &&
                  offsetof(Particle, nb_scattering) == 28 && offsetof(Particle, volume_id) == 30 &&
                  offsetof(Particle, status) == 32 && offsetof(Particle, last_volume_id) == 34 &&
                  offsetof(Particle, last_surface_id) == 36,
              "Particle fields keep their host and device offsets");

// The engine's uniform draw in [0, 1] (both ends included), the same step on host and device. Every
// sampling routine draws from the photon's own state, in a fixed order, so both paths give the same photons.
QUILLON_HD inline float kiss_uniform(KissState& state) {
    return kissUniform(state);
}
