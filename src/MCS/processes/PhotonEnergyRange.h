#pragma once

// Photons above the top of the cross-section table have no cross sections to be transported with (the
// navigator's bin would lie past every table). They are stopped right after the source has made them and
// counted in one warning per pass.

#include "MCS/processes/Particle.h"
#include "MCS/processes/PhotonCrossSectionTable.h"
#include "core/GpuSupport.h"

// Stops a photon in flight whose energy lies above the table; true when it did.
QUILLON_HD inline bool stopAboveCrossSectionTable(Particle& photon, float E_max) {
    if (photon.status != PARTICLE_ALIVE || !(photon.energy > E_max)) {
        return false;
    }
    photon.status = PARTICLE_DEAD;
    return true;
}

// CPU path, on host photons: returns how many were stopped and logs one warning when any were.
unsigned stopPhotonsAboveCrossSectionTable(Particle* photons, unsigned count, const PhotonCrossSectionTable& table);

// GPU path, on device photons (one thread per photon, blockSize threads per block); the same count and
// warning. Throws std::runtime_error in a build without GPU support or when a CUDA call fails.
unsigned stopPhotonsAboveCrossSectionTableGpu(Particle* d_photons, unsigned count, const PhotonCrossSectionTable& table,
                                              unsigned blockSize);

// The warning of a pass that stopped `stopped` photons above E_max (MeV); nothing when none.
void warnPhotonsAboveCrossSectionTable(unsigned stopped, float E_max);
