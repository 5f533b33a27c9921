// The desktop program's run chain keeps every OpenMP team to the World's thread count, on the workers' own threads
// (whose default team is the machine's cores): the render, its scatter and the merge of the scatter into the
// radiographs, given one thread, open no team of more, down to their images' writing; given two, the teams of two
// show, and none larger. OpenMP itself shows the teams (support/OpenMpTeams.h): this test runs with
// OMP_DISPLAY_AFFINITY set (see CMakeLists.txt).

#include "WorkerRun.h"

#include "interface/workers/MergeWorker.h"
#include "interface/workers/MonteCarloWorker.h"
#include "interface/workers/RendererWorker.h"

#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "support/CubeMesh.h"
#include "support/OpenMpTeams.h"
#include "support/SmallScan.h"
#include "support/TempDir.h"
#include "widgets/WorldAccessor.h"
#include "world/ImageFileNames.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>
#include <omp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace fs = boost::filesystem;

namespace {

class OneCoreWorkers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR); }

    void SetUp() override {
        ASSERT_STREQ(std::getenv("OMP_DISPLAY_AFFINITY"), "TRUE") << "the test's environment";
        if (omp_get_num_procs() < 2) {
            GTEST_SKIP() << "one processor: every default team is one thread";
        }
        omp_set_affinity_format(openMpTeamFormat);
        WorldAccessor::instance();
        world.setDirectories(QUILLON_RESOURCES_DIR, dir.path().string());
        world.projectionsDirectory = (dir / "projections").string();
        fs::create_directories(world.projectionsDirectory);
        world.GPUids.clear();
    }

    // The largest team the worker's run opens, the worker launched by `launch` into `run`.
    static int largestTeamOf(WorkerEvents& run, const std::function<void()>& launch) {
        const std::string said = standardErrorOf([&] {
            launch();
            EXPECT_TRUE(run.waitForThreadEnd(120000));
        });
        EXPECT_EQ(run.events.filter("error").size(), 0) << run.events.join("; ").toStdString();
        return largestOpenMpTeam(said);
    }

    TempDir dir;
    World world;
};

// Two views, a reference and a dark image of a cube, through a detector blur: the blur's table is sampled and the
// images written on the worker's thread.
TEST_F(OneCoreWorkers, TheRender) {
    setSmallScan(world, 16, 16, 2);
    world.detector.mtf.setModel(1, {2.0});
    world.sampleComponents.push_back(aluminiumCube("cube.stl", 0.2f));
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(std::to_string(threads) + " thread(s)");
        world.setNcpu(threads, false);
        WorkerEvents run;
        const int largest = largestTeamOf(run, [&] {
            auto* worker = new RendererWorker(world);
            worker->setOutputDirectory(world.projectionsDirectory + "/");
            worker->setImageExtension("tif");
            run.record(worker, &RendererWorker::error, "error");
            run.record(worker, &RendererWorker::finished, "finished");
            run.launch(worker, &RendererWorker::finished, &RendererWorker::error);
        });
        EXPECT_EQ(largest, threads);
    }
}

// A preview of the scatter of a cube on the CPU: its source, its mesh's set-up, its transport and its detector's
// binning.
TEST_F(OneCoreWorkers, TheScatter) {
    setSmallScatterRun(world, aluminiumCube("cube_2mm.stl", 1.0f));
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(std::to_string(threads) + " thread(s)");
        world.setNcpu(threads, false);
        WorkerEvents run;
        const int largest = largestTeamOf(run, [&] {
            auto* worker = new MonteCarloWorker(world);
            worker->fullTomography = false;
            run.record(worker, &MonteCarloWorker::error, "error");
            run.record(worker, &MonteCarloWorker::finished, "finished");
            run.launch(worker, &MonteCarloWorker::finished, &MonteCarloWorker::error);
        });
        EXPECT_EQ(largest, threads);
    }
}

// Two radiographs of 64 × 4 pixels, each given the scatter simulated at its angle, and written again.
TEST_F(OneCoreWorkers, TheMerge) {
    world.n = 2;
    world.monteCarlo.angularSubsampling = 1;
    world.disableNoise = true;
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(std::to_string(threads) + " thread(s)");
        for (int i = 0; i < 2; ++i) {
            for (const char* prefix : {"proj_", "MCS_scatter_filtered_"}) {
                const MemoryImagePtr image = createMemoryImage(FLOAT32, 64, 4, 1);
                std::fill_n(static_cast<float*>(image->getRawDataPtr(0, 0)), 64 * 4, 1.0f);
                writeToTiffFile(fs::path(world.projectionsDirectory) / imageSeriesFileName(prefix, i, ".tif"), *image);
            }
        }
        world.setNcpu(threads, false);
        WorkerEvents run;
        const int largest = largestTeamOf(run, [&] {
            auto* worker = new MergeWorker(world);
            run.record(worker, &MergeWorker::error, "error");
            run.record(worker, &MergeWorker::finished, "finished");
            run.launch(worker, &MergeWorker::finished);
        });
        EXPECT_EQ(largest, threads);
    }
}

} // namespace
