/*
 * Runs two background workers, one reading an image file and one computing simulation data, each
 * on its own thread, and checks the signals they emit as an ordered list of texts. Each test
 * builds its input, connects the recorders before the launch so that no signal is missed, then
 * waits for the thread to end before it looks at the results. Both workers are launched to end on
 * finished alone, so a failure must give an error followed by finished.
 */
#include "WorkerRun.h"

#include "interface/workers/DataWorker.h"
#include "interface/workers/ImReadWorker.h"

#include "image/EdfImage.h"
#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "support/TempDir.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pixels are left as createMemoryImage gives them, since the tests compare only the image's
// size.
void writeTiff(const boost::filesystem::path& path, std::size_t width, std::size_t height) {
    writeToTiffFile(path, *createMemoryImage(FLOAT32, width, height, 1));
}

void writeEdf(const boost::filesystem::path& path, int width, int height) {
    EdfImage image;
    image.width = width;
    image.height = height;
    image.data.assign(static_cast<std::size_t>(width * height), 1.0f);
    image.write(path.string());
}

// A message that starts with a colon marks an expected error; without one it is the size that
// imLoaded must report.
struct ImageFileCase {
    const char* name;
    bool tiff;       // "<stem>.tif", 4 × 3 pixels
    bool edf;        // "<stem>.edf", 5 × 2 pixels
    bool damaged;    // "<stem>.tif" holds text
    QString message; // error text after the stem's path, or the image's size
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ImageFileCase; a failure then prints the case's name.
void PrintTo(const ImageFileCase& c, std::ostream* os) {
    *os << c.name;
}

class ImReadWorkerFiles : public ::testing::TestWithParam<ImageFileCase> {};

TEST_P(ImReadWorkerFiles, ReadsTheTiffFirstThenTheEdfAndAlwaysFinishes) {
    const ImageFileCase& c = GetParam();
    TempDir dir;
    const QString stem = QString::fromStdString((dir / "proj_0000").string());
    if (c.tiff) {
        writeTiff(dir / "proj_0000.tif", 4, 3);
    }
    if (c.edf) {
        writeEdf(dir / "proj_0000.edf", 5, 2);
    }
    // With an EDF beside it, the damaged TIFF shows that the fallback is for a missing TIFF only:
    // an unreadable one ends in an error.
    if (c.damaged) {
        writeFile(dir / "proj_0000.tif", "not an image");
    }
    auto* worker = new ImReadWorker(stem);
    WorkerEvents run;
    run.record(worker, &ImReadWorker::imLoaded, "imLoaded");
    run.record(worker, &ImReadWorker::error, "error");
    run.record(worker, &ImReadWorker::finished, "finished");
    run.launch(worker, &ImReadWorker::finished);
    ASSERT_TRUE(run.waitForThreadEnd());
    // ":Missing file: " becomes "error(Missing file: <stem>.tif)", the TIFF being named even when
    // the EDF is missing too; "4x3" becomes "imLoaded(4x3)".
    const QString first =
        c.message.startsWith(":") ? "error(" + c.message.mid(1) + stem + ".tif)" : "imLoaded(" + c.message + ")";
    EXPECT_EQ(run.events, (QStringList{first, "finished()"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ImReadWorkerFiles,
                         ::testing::Values(ImageFileCase{"TiffAndEdf", true, true, false, "4x3"},
                                           ImageFileCase{"OnlyEdf", false, true, false, "5x2"},
                                           ImageFileCase{"Neither", false, false, false, ":Missing file: "},
                                           ImageFileCase{"DamagedTiff", false, true, true,
                                                         ":Error while loading the image : "}),
                         [](const auto& info) { return std::string(info.param.name); });

class DataWorkerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR); }

    void SetUp() override {
        world.setDirectories(QUILLON_RESOURCES_DIR, dir.path().string());
        world.width = 8;
        world.height = 8;
    }

    void runWorker() {
        auto* worker = new DataWorker(world);
        run.record(worker, &DataWorker::dataLoaded, "dataLoaded");
        run.record(worker, &DataWorker::error, "error");
        run.record(worker, &DataWorker::finished, "finished");
        // With run as context, the lambda is executed in the thread run belongs to, not the
        // worker's, so the fixture's members are written and read in one thread.
        QObject::connect(worker, &DataWorker::dataLoaded, &run,
                         [this](const Spectrum& s, const NoisePtr& n, const OpenBeamSignal& o) {
                             spectrum = s;
                             noise = n;
                             openBeam = o;
                         });
        run.launch(worker, &DataWorker::finished);
        ASSERT_TRUE(run.waitForThreadEnd());
    }

    TempDir dir;
    World world;
    WorkerEvents run;
    // These three keep their default values unless dataLoaded arrives, which is how the failure
    // test sees that no data came.
    Spectrum spectrum;
    NoisePtr noise;
    OpenBeamSignal openBeam;
};

TEST_F(DataWorkerTest, HandsOverTheSpectrumTheNoiseModelAndTheOpenBeamThenFinishes) {
    world.detector.screen.darkElectronPerSeconds = 1000.0;
    runWorker();
    EXPECT_EQ(run.events, (QStringList{"dataLoaded(…, …, …)", "finished()"}));
    EXPECT_FALSE(spectrum.components.empty());
    ASSERT_TRUE(noise);
    EXPECT_EQ(noise.use_count(), 1); // the worker is gone and kept no share
    // The figures the command-line program checks, of the same spectrum: the dark current through the gain.
    EXPECT_NEAR(openBeam.meanCounts, noise->meanCounts, 1e-4 * openBeam.meanCounts);
    // The expected value is electrons per second × exposure time × accumulated exposures × counts
    // per electron.
    EXPECT_DOUBLE_EQ(openBeam.darkCurrent,
                     1000.0 * world.exposureTime * world.accumulation * world.detector.screen.countsPerElectron);
}

TEST_F(DataWorkerTest, SpectrumThatThrowsGivesErrorThenFinishedAndNoData) {
    world.source.type = 4; // a monochromatic beam
    world.source.energy = 0.0;
    runWorker();
    ASSERT_EQ(run.events.size(), 2) << run.events.join("; ").toStdString();
    EXPECT_TRUE(run.events[0].startsWith("error(Error while computing the simulation informations.\nException: \n"))
        << run.events[0].toStdString();
    // The prefix above is 69 characters and the closing bracket makes 70, so a longer text proves
    // that the exception's own message is included.
    EXPECT_GT(run.events[0].size(), 70);
    EXPECT_EQ(run.events[1], "finished()");
    EXPECT_FALSE(noise);
}

} // namespace
