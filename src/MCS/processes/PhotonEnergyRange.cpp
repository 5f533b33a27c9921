/*
 * Takes photons the cross-section table cannot serve out of a pass: a parallel loop marks them
 * dead in place, sums how many it stopped, then hands that total to a separate warning function.
 */
#include "MCS/processes/PhotonEnergyRange.h"

#include "core/ErrorReporting.h"
#include "core/Logger.h"
#include "core/ThreadTeam.h"

#include <stdexcept>

unsigned stopPhotonsAboveCrossSectionTable(Particle* photons, unsigned count, const PhotonCrossSectionTable& table) {
    // Each thread adds to a private copy that the reduction merges at the end, and photon i is
    // touched by iteration i alone, so no lock is needed.
    unsigned stopped = 0;
#pragma omp parallel for reduction(+ : stopped) num_threads(defaultTeamSize())
    for (long i = 0; i < static_cast<long>(count); ++i) {
        stopped += stopAboveCrossSectionTable(photons[i], table.E_max) ? 1u : 0u;
    }
    warnPhotonsAboveCrossSectionTable(stopped, table.E_max);
    return stopped;
}

void warnPhotonsAboveCrossSectionTable(unsigned stopped, float E_max) {
    if (stopped > 0) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << stopped << " photons above the highest energy of the cross-section table (" << E_max
            << " MeV) were not transported";
    }
}

#if !defined(QUILLON_WITH_CUDA)
unsigned stopPhotonsAboveCrossSectionTableGpu(Particle*, unsigned, const PhotonCrossSectionTable&, unsigned) {
    THROW_WITH_STACKTRACE(std::runtime_error, "This build has no GPU support: photons cannot be checked on a GPU");
}
#endif
