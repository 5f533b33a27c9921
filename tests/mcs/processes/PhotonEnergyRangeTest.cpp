// Photons above the top of the cross-section table are stopped before transport and counted in one warning.

#include "MCS/processes/PhotonEnergyRange.h"

#include "support/GpuTest.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

#if defined(QUILLON_WITH_CUDA)
#include <cuda_runtime_api.h>
#endif

namespace {

// Five energies around the top: one below, one exactly on it and three above. The photon at E_max
// must go on, which pins the comparison as strictly above.
std::vector<Particle> photonsAround(float E_max) {
    std::vector<Particle> photons(5);
    const float energies[] = {0.5f * E_max, E_max, 1.5f * E_max, 2.0f * E_max, 3.0f * E_max};
    for (std::size_t i = 0; i < photons.size(); ++i) {
        photons[i].energy = energies[i];
        photons[i].status = PARTICLE_ALIVE;
    }
    photons[3].status = PARTICLE_DEAD; // already stopped: not counted again
    return photons;
}

// Shared by the host and GPU tests so that both are held to the same result. The capture has to
// exist before the call under test, or the warning would be missed.
void expectStoppedAboveTheTop(const std::vector<Particle>& photons, unsigned stopped, const LogCapture& log) {
    // Photons 2 and 4 are counted; photon 3 is above the top too but was dead beforehand.
    EXPECT_EQ(stopped, 2u);
    const ParticleStatus expected[] = {PARTICLE_ALIVE, PARTICLE_ALIVE, PARTICLE_DEAD, PARTICLE_DEAD, PARTICLE_DEAD};
    for (std::size_t i = 0; i < photons.size(); ++i) {
        EXPECT_EQ(photons[i].status, expected[i]) << "photon " << i;
    }
    const auto warnings = log.messages(boost::log::trivial::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "2 photons above the highest energy of the cross-section table (1 MeV) were not transported");
}

} // namespace

TEST(PhotonEnergyRange, PhotonsAboveTheTableStopAndAreCountedOnce) {
    PhotonCrossSectionTable table;
    // Only the top energy is filled in; no cross sections are needed here.
    table.E_max = 1.0f;
    std::vector<Particle> photons = photonsAround(table.E_max);
    LogCapture log;
    const unsigned stopped = stopPhotonsAboveCrossSectionTable(photons.data(), 5, table);
    expectStoppedAboveTheTop(photons, stopped, log);

    // The first call left each photon above the top dead, so a second pass over the same array
    // finds none to stop and must stay silent.
    LogCapture quiet;
    EXPECT_EQ(stopPhotonsAboveCrossSectionTable(photons.data(), 5, table), 0u);
    EXPECT_TRUE(quiet.messages(boost::log::trivial::warning).empty()) << "no warning when nothing is stopped";
}

#if defined(QUILLON_WITH_CUDA)
TEST(PhotonEnergyRange, TheGpuPathStopsTheSamePhotons) {
    QUILLON_REQUIRE_GPU();
    PhotonCrossSectionTable table;
    table.E_max = 1.0f;
    std::vector<Particle> photons = photonsAround(table.E_max);
    Particle* d_photons = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d_photons), photons.size() * sizeof(Particle)), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(d_photons, photons.data(), photons.size() * sizeof(Particle), cudaMemcpyHostToDevice),
              cudaSuccess);
    LogCapture log;
    const unsigned stopped = stopPhotonsAboveCrossSectionTableGpu(d_photons, 5, table, 2);
    // The call worked on device memory, so the host vector still holds the old statuses until this
    // copy.
    ASSERT_EQ(cudaMemcpy(photons.data(), d_photons, photons.size() * sizeof(Particle), cudaMemcpyDeviceToHost),
              cudaSuccess);
    cudaFree(d_photons);
    expectStoppedAboveTheTop(photons, stopped, log);
}
#endif
