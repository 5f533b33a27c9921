// A run keeps every OpenMP team it opens to the World's thread count: a user who gives one thread, to share the
// machine, gets one busy core. OpenMP itself shows the teams (support/OpenMpTeams.h): this test runs with
// OMP_DISPLAY_AFFINITY set (see CMakeLists.txt).

#include "RendererFixtures.h"

#include "renderer/Renderer.h"
#include "support/OpenMpTeams.h"
#include "support/TempDir.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>
#include <omp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

// A scan of two views with a reference and a dark image, through every stage that loops: a tube cut into three
// components, phase contrast, a focal spot and a detector blur (its table sampled on the field), the images
// written as files (their strips compressed in parallel).
World everyStage(int threads) {
    World world = exactWorld();
    useTubeSource(world, 3);
    world.disablePhaseSim = false;
    world.source.dim_x = world.source.dim_y = 5e-6;
    world.detector.mtf.setModel(1, {2.0});
    world.n = 2;
    world.setNcpu(threads, false);
    addComponent(world, resourceObject("sphere_d1mm.stl", "C5H8O2", 1180.0, glm::dvec3(1.5e-4)));
    return world;
}

// On a thread whose default team is 4 threads (a desktop worker's on a machine of 4 cores), a run given one thread
// opens no team of more, down to the sampling of the detector blur's table and the compression of its images'
// strips; given two, the series' team of two shows, and none larger.
TEST(RendererThreads, EveryTeamOfARunKeepsToTheWorldsThreadCount) {
    ASSERT_STREQ(std::getenv("OMP_DISPLAY_AFFINITY"), "TRUE") << "the test's environment";
    omp_set_affinity_format(openMpTeamFormat);
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(std::to_string(threads) + " thread(s)");
        World world = everyStage(threads);
        const TempDir folder;
        const std::string said = standardErrorOf([&] {
            std::thread worker([&] {
                omp_set_num_threads(4);
                Renderer renderer(world);
                renderer.computeAll(folder.path().string() + "/");
                renderer.drawAttenuation(glm::mat4(1.0f));
            });
            worker.join();
        });
        EXPECT_EQ(largestOpenMpTeam(said), threads) << said;
        EXPECT_TRUE(boost::filesystem::exists(folder / "dark_0000.tif"));
    }
}

} // namespace
