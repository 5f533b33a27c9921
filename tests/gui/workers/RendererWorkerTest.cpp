#include "WorkerRun.h"

#include "interface/workers/RendererWorker.h"

#include "support/SmallScan.h"
#include "support/TempDir.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace fs = boost::filesystem;

namespace {

class RendererWorkerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR); }

    void SetUp() override {
        fs::create_directories(output);
        // An empty scene on an 8 × 8 detector: flat images, a few milliseconds each, one thread.
        world.setDirectories(QUILLON_RESOURCES_DIR, dir.path().string());
        setSmallScan(world, 8, 8, 3);
        world.setNcpu(1, false);
    }

    // The worker on the World, writing into `output`, with its signals recorded; the thread quits on
    // finished and on error as the projection tab arranges it.
    RendererWorker* launch() {
        auto* worker = new RendererWorker(world);
        worker->setOutputDirectory(output.string() + "/");
        worker->setImageExtension("tif");
        run.record(worker, &RendererWorker::finished, "finished");
        run.record(worker, &RendererWorker::error, "error");
        run.record(worker, &RendererWorker::progress, "progress");
        run.launch(worker, &RendererWorker::finished, &RendererWorker::error);
        return worker;
    }

    TempDir dir;
    fs::path output = dir / "projections";
    World world;
    WorkerEvents run;
};

TEST_F(RendererWorkerTest, CompletedRenderReportsEveryImageThenFinishedFalse) {
    launch();
    ASSERT_TRUE(run.waitForThreadEnd());
    EXPECT_EQ(fileNamesIn(output), (std::set<std::string>{"proj_0000.tif", "proj_0001.tif", "proj_0002.tif",
                                                          "ref_0000.tif", "dark_0000.tif"}));
    ASSERT_EQ(run.events.size(), 6) << run.events.join("; ").toStdString();
    EXPECT_EQ(run.events.filter("progress(").size(), 5);
    // (current, done, total, run time, series): three projections, then one reference and one dark image.
    EXPECT_EQ(run.events.filter(QRegularExpression(R"(^progress\([0-2], [1-3], 3, [^,]+, 0\)$)")).size(), 3);
    EXPECT_EQ(run.events.filter(QRegularExpression(R"(^progress\(0, 1, 1, [^,]+, 1\)$)")).size(), 1);
    EXPECT_EQ(run.events.filter(QRegularExpression(R"(^progress\(0, 1, 1, [^,]+, 2\)$)")).size(), 1);
    EXPECT_EQ(run.events.last(), "finished(false)");
}

TEST_F(RendererWorkerTest, CancelFromTheGuiThreadStopsBeforeTheNextImage) {
    world.n = 2000;
    RendererWorker* worker = launch();
    std::size_t filesAtCancel = 0;
    QObject context;
    // At the first progress report; with one rendering thread at most the image under way follows.
    QObject::connect(worker, &RendererWorker::progress, &context, [&, worker] {
        if (filesAtCancel == 0) {
            worker->cancel();
            filesAtCancel = fileNamesIn(output).size();
        }
    });
    ASSERT_TRUE(run.waitForThreadEnd());
    ASSERT_GT(filesAtCancel, 0u);
    EXPECT_LE(fileNamesIn(output).size(), filesAtCancel + 1);
    EXPECT_LT(fileNamesIn(output).size(), 2000u);
    EXPECT_EQ(run.events.last(), "finished(true)");
    EXPECT_TRUE(run.events.filter("error(").isEmpty());
}

TEST_F(RendererWorkerTest, FailedRenderReportsOnlyTheErrorAndTheThreadStillEnds) {
    fs::remove(output); // the images cannot be written
    launch();
    ASSERT_TRUE(run.waitForThreadEnd());
    ASSERT_EQ(run.events.filter("error(").size(), 1) << run.events.join("; ").toStdString();
    EXPECT_TRUE(run.events.last().startsWith("error(")) << run.events.last().toStdString();
    EXPECT_NE(run.events.last(), "error()");
    EXPECT_TRUE(run.events.filter("finished(").isEmpty());
}

} // namespace
