// The GPU pass against the CPU pass of the same run (skipped without a device): the same primaries, the
// navigator kernel and the detector kernel. Device and host maths may round differently, so a photon may
// take another branch now and then: nearly all photons end the same way and the images agree.

#include "McsRun.h"

#include "support/GpuTest.h"

#include <gtest/gtest.h>

#include <cmath>

using mcsrun::RunSetup;
using mcsrun::SimulationRun;

namespace {

struct CylinderRun : SimulationRun {
    explicit CylinderRun(const RunSetup& s) : SimulationRun(s) {
        builder.addObject(mcsrun::cylinder(glm::vec3(0.0f), 0.02f, 0.05f, 32, 2), 0, water(), glm::vec3(1.0f), 0.5f);
        finish();
    }
};

} // namespace

TEST(TransportGpu, GpuPassMatchesTheCpuPass) {
    QUILLON_REQUIRE_GPU();
    RunSetup s;
    s.photons = 20000;
    s.aperture = 0.04;
    CylinderRun cpu(s);
    cpu.pass();
    s.gpu = true;
    CylinderRun gpu(s);
    gpu.pass();
    gpu.builder.particle_builder->copy_particles_gpu2cpu();

    unsigned same = 0;
    for (unsigned i = 0; i < s.photons; ++i) {
        const Particle& a = cpu.builder.particle_builder->particles[i];
        const Particle& b = gpu.builder.particle_builder->particles[i];
        same += a.status == b.status && a.nb_scattering == b.nb_scattering ? 1 : 0;
    }
    EXPECT_GT(same, s.photons * 99 / 100);
    double cpuTotal = 0, gpuTotal = 0;
    for (const float v : cpu.detector->getDirectImage()) {
        cpuTotal += v;
    }
    for (const float v : gpu.detector->getDirectImage()) {
        gpuTotal += v;
    }
    EXPECT_NEAR(gpuTotal, cpuTotal, 0.02 * cpuTotal);
}
