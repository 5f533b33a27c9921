// Run with OMP_NUM_THREADS=100000 (see CMakeLists.txt): OpenMP's default team of every thread, the workers'
// included, is then the variable's value, at which the thread library crashes or fails to start threads.
// The desktop program bounds the default at start and every parallel loop follows the bound, on whichever
// thread it runs: the flat-field read-outs and a preview render on the workers' threads end as they do
// without the variable.

#include "WorkerRun.h"

#include "interface/workers/DataWorker.h"
#include "interface/workers/RendererWorker.h"

#include "core/ThreadTeam.h"
#include "support/CubeMesh.h"
#include "support/SmallScan.h"
#include "support/TempDir.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>
#include <omp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace fs = boost::filesystem;

namespace {

class ThreadBoundWorkers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR); }

    void SetUp() override {
        ASSERT_STREQ(std::getenv("OMP_NUM_THREADS"), "100000") << "the test's environment";
        world.setDirectories(QUILLON_RESOURCES_DIR, dir.path().string());
        setSmallScan(world, 16, 16, 1);
        world.Nrefs = 0;
        world.Ndarks = 0;
        world.sampleComponents.push_back(aluminiumCube("cube.stl", 0.2f));
        world.GPUids.clear();
    }

    TempDir dir;
    World world; // its thread count the default: the machine's, bounded
    WorkerEvents run;
};

TEST_F(ThreadBoundWorkers, TheDefaultTeamIsBoundedOnEveryThreadAndTheVariableIsNamed) {
    EXPECT_EQ(boundDefaultTeam(), "The environment variable OMP_NUM_THREADS=100000 asks for more than the 1024 threads "
                                  "a parallel loop may use: each uses at most 1024");
    EXPECT_EQ(defaultTeamSize(), maxTeamThreads);
    EXPECT_EQ(world.getNcpu(), maxTeamThreads);
    int unbounded = 0;
    int bounded = 0;
    int opened = 0;
    // A thread that is not OpenMP's own, as a worker's QThread: its default is the variable's again.
    std::thread worker([&] {
        unbounded = omp_get_max_threads();
        bounded = defaultTeamSize();
#pragma omp parallel num_threads(defaultTeamSize())
        {
#pragma omp single
            opened = omp_get_num_threads();
        }
    });
    worker.join();
    EXPECT_EQ(unbounded, 100000);
    EXPECT_EQ(bounded, maxTeamThreads);
    EXPECT_GE(opened, 1);
    EXPECT_LE(opened, maxTeamThreads);
}

TEST_F(ThreadBoundWorkers, FlatFieldReadOutsAreComputedOnTheWorkersThread) {
    auto* worker = new DataWorker(world);
    run.record(worker, &DataWorker::dataLoaded, "dataLoaded");
    run.record(worker, &DataWorker::error, "error");
    run.record(worker, &DataWorker::finished, "finished");
    run.launch(worker, &DataWorker::finished);
    ASSERT_TRUE(run.waitForThreadEnd());
    EXPECT_EQ(run.events, (QStringList{"dataLoaded(…, …, …)", "finished()"}));
}

TEST_F(ThreadBoundWorkers, APreviewRendersOnTheWorkersThread) {
    auto* worker = new RendererWorker(world);
    worker->setOutputDirectory((dir / "preview_").string());
    worker->setImageExtension("tif");
    run.record(worker, &RendererWorker::finished, "finished");
    run.record(worker, &RendererWorker::error, "error");
    run.launch(worker, &RendererWorker::finished, &RendererWorker::error);
    ASSERT_TRUE(run.waitForThreadEnd());
    EXPECT_EQ(run.events.last(), "finished(false)") << run.events.join("; ").toStdString();
    EXPECT_TRUE(fs::exists(dir / "preview_proj_0000.tif"));
}

} // namespace
