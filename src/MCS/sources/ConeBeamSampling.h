#pragma once

// The sampling arithmetic of the cone-beam source, one copy for the OpenMP loop and the kernel: both draw
// the same three uniforms in the same order for every photon.

#include "MCS/processes/Particle.h"
#include "core/GpuSupport.h"

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include <cmath>
#include <cstdint>

// An energy sampling table: energies in MeV and their cumulative probabilities (non-decreasing, the last one
// 1 up to rounding), on the host or on the device.
struct ConeBeamSpectrum {
    float* energies = nullptr;
    float* cdf = nullptr;
    std::uint32_t size = 0;
};

// The first index i in [start, size) with array[i] >= x, by bisection; size when every value is below x,
// start when start >= size.
QUILLON_HD inline int binary_search(float x, const float* array, int size, int start) {
    while (start < size) {
        const int mid = (start + size) >> 1;
        if (array[mid] < x) {
            start = mid + 1;
        } else {
            size = mid;
        }
    }
    return start;
}

// Polar angle of a direction drawn uniformly in solid angle within the cone: q = 1 - cos(theta) is uniform on
// [0, 1 - cos(aperture)]. Below 1e-3 the small-angle form sqrt(2 q) avoids the cancellation of acos(1 - q).
QUILLON_HD inline float coneTheta(float q) {
    return q < 0.001f ? sqrtf(q) * 1.4142135f : acosf(1.0f - q);
}

// Writes one primary photon at position, flying into the cone of axis rotation * (1, 0, 0), with an energy
// drawn from the table. oneMinusCos is 1 - cos(aperture).
QUILLON_HD inline void cone_beam_source_primary_generator(Particle& particle, KissState& state, glm::vec3 position,
                                                          glm::mat3 rotation, float oneMinusCos,
                                                          const ConeBeamSpectrum& spectrum, unsigned volume) {
    const float phi = kiss_uniform(state) * 6.2831855f;
    const float theta = coneTheta(kiss_uniform(state) * oneMinusCos);
    const float sinTheta = sinf(theta);
    const glm::vec3 local(cosf(theta), sinTheta * sinf(phi), sinTheta * cosf(phi));
    const glm::vec3 dir = rotation * local;
    particle.dir = dir / glm::length(dir);

    int index = binary_search(kiss_uniform(state), spectrum.cdf, static_cast<int>(spectrum.size), 0);
    // A draw of exactly 1 above a last cumulative value that rounded below 1 finds no entry: take the last.
    if (index >= static_cast<int>(spectrum.size)) {
        index = static_cast<int>(spectrum.size) - 1;
    }
    particle.energy = spectrum.energies[index];

    particle.pos = position;
    particle.nb_scattering = 0;
    particle.volume_id = static_cast<std::int16_t>(volume);
    particle.status = PARTICLE_ALIVE;
    particle.last_volume_id = -1;
    particle.last_surface_id = -1;
}
