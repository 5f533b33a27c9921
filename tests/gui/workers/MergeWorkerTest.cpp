#include "WorkerRun.h"

#include "interface/workers/MergeWorker.h"
#include "interface/workers/ScatterBlend.h"

#include "image/ImageFFT.h"
#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "renderer/Noise.h"
#include "renderer/Spectrum.h"
#include "support/TempDir.h"
#include "world/ImageFileNames.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

struct BlendCase {
    int n, s, i;
    ScatterBlend expected;
};

TEST(ScatterBlend, TakesTheNearestSimulatedAnglesWithLinearWeights) {
    const BlendCase cases[] = {
        // n = 8, s = 3: simulated 0, 3, 6 and the last, 7.
        {8, 3, 0, {0, 3, 1.0, 0.0}},
        {8, 3, 1, {0, 3, 2.0 / 3, 1.0 / 3}},
        {8, 3, 2, {0, 3, 1.0 / 3, 2.0 / 3}},
        {8, 3, 3, {3, 6, 1.0, 0.0}},
        {8, 3, 4, {3, 6, 2.0 / 3, 1.0 / 3}},
        {8, 3, 5, {3, 6, 1.0 / 3, 2.0 / 3}},
        {8, 3, 6, {6, 7, 1.0, 0.0}},
        {8, 3, 7, {6, 7, 0.0, 1.0}},
        // n = 10, s = 4: simulated 0, 4, 8, 9.
        {10, 4, 5, {4, 8, 0.75, 0.25}},
        {10, 4, 8, {8, 9, 1.0, 0.0}},
        {10, 4, 9, {8, 9, 0.0, 1.0}},
        // One projection; a subsampling above n (simulated 0 and n - 1 only); every angle simulated.
        {1, 3, 0, {0, 0, 1.0, 0.0}},
        {5, 10, 1, {0, 4, 0.75, 0.25}},
        {5, 10, 3, {0, 4, 0.25, 0.75}},
        {5, 10, 4, {0, 4, 0.0, 1.0}},
        {4, 1, 2, {2, 3, 1.0, 0.0}},
        {4, 1, 3, {3, 3, 1.0, 0.0}},
    };
    for (const BlendCase& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + " s " + std::to_string(c.s) + " i " + std::to_string(c.i));
        const ScatterBlend blend = scatterBlendAt(c.i, c.n, c.s);
        EXPECT_EQ(blend.j, c.expected.j);
        EXPECT_EQ(blend.k, c.expected.k);
        EXPECT_DOUBLE_EQ(blend.weightJ, c.expected.weightJ);
        EXPECT_DOUBLE_EQ(blend.weightK, c.expected.weightK);
    }
}

constexpr std::size_t width = 3;
constexpr std::size_t height = 2;

// Pixel p of radiograph i holds 100·i + p; pixel p of the scatter image of angle j holds 10·(j + 1) + p / 4.
float radiographValue(int i, std::size_t p) {
    return 100.0f * static_cast<float>(i) + static_cast<float>(p);
}
float scatterValue(int j, std::size_t p) {
    return 10.0f * static_cast<float>(j + 1) + static_cast<float>(p) / 4.0f;
}

void writeImage(const fs::path& path, const std::function<float(std::size_t)>& value, std::size_t w = width,
                std::size_t h = height) {
    MemoryImagePtr image = createMemoryImage(FLOAT32, w, h, 1);
    auto* pixels = static_cast<float*>(image->getRawDataPtr(0, 0));
    for (std::size_t p = 0; p < w * h; ++p) {
        pixels[p] = value(p);
    }
    writeToTiffFile(path, *image);
}

std::vector<float> readPixels(const fs::path& path) {
    MemoryImagePtr image = readFromTiffFile(path, -1, -1);
    const auto* pixels = static_cast<const float*>(image->getRawDataPtr(0, 0));
    return std::vector<float>(pixels, pixels + image->xSize * image->ySize);
}

class MergeWorkerTest : public ::testing::Test {
public: // the damage tables reach the fixture through a reference
    // n radiographs and the scatter images of the angles 0, s, 2s, … and n - 1.
    void writeRun(int n, int s) {
        world.n = n;
        world.monteCarlo.angularSubsampling = s;
        for (int i = 0; i < n; ++i) {
            writeImage(radiograph(i), [i](std::size_t p) { return radiographValue(i, p); });
            if (i % s == 0 || i == n - 1) {
                writeImage(scatter(i), [i](std::size_t p) { return scatterValue(i, p); });
            }
        }
    }

    fs::path radiograph(int i) const { return dir / imageSeriesFileName("proj_", i, ".tif"); }
    fs::path scatter(int j) const { return dir / imageSeriesFileName("MCS_scatter_filtered_", j, ".tif"); }

    MergeWorker* launch() {
        auto* worker = new MergeWorker(world);
        run.record(worker, &MergeWorker::error, "error");
        run.record(worker, &MergeWorker::finished, "finished");
        run.record(worker, &MergeWorker::progress, "progress");
        run.launch(worker, &MergeWorker::finished);
        return worker;
    }

    void SetUp() override {
        world.projectionsDirectory = dir.path().string();
        world.setNcpu(2, false);
        world.disableNoise = true; // the arithmetic of the merge; the noise has its own test
    }

    TempDir dir;
    World world;
    WorkerEvents run;
};

// n = 4, s = 3: the angles 0 and 3 were simulated.
std::vector<float> mergedRadiograph(int i) {
    const double weights[4][2] = {{1, 0}, {2.0 / 3, 1.0 / 3}, {1.0 / 3, 2.0 / 3}, {0, 1}};
    std::vector<float> pixels;
    for (std::size_t p = 0; p < width * height; ++p) {
        pixels.push_back(static_cast<float>(radiographValue(i, p) + weights[i][0] * scatterValue(0, p) +
                                            weights[i][1] * scatterValue(3, p)));
    }
    return pixels;
}

std::vector<float> renderedRadiograph(int i) {
    std::vector<float> pixels;
    for (std::size_t p = 0; p < width * height; ++p) {
        pixels.push_back(radiographValue(i, p));
    }
    return pixels;
}

TEST_F(MergeWorkerTest, AddsTheInterpolatedScatterToEveryRadiographPixelByPixel) {
    writeRun(4, 3);
    launch();
    ASSERT_TRUE(run.waitForThreadEnd());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::vector<float> merged = readPixels(radiograph(i));
        const std::vector<float> expected = mergedRadiograph(i);
        ASSERT_EQ(merged.size(), expected.size());
        for (std::size_t p = 0; p < merged.size(); ++p) {
            EXPECT_FLOAT_EQ(merged[p], expected[p]) << "pixel " << p;
        }
    }
    // Percent done after each radiograph (the remaining time varies), then the end.
    ASSERT_EQ(run.events.size(), 5) << run.events.join("; ").toStdString();
    for (const char* percent : {"0", "25", "50", "75"}) {
        EXPECT_EQ(run.events.filter(QString("progress(%1, ").arg(percent)).size(), 1) << percent;
    }
    EXPECT_EQ(run.events.last(), "finished(false)");
}

TEST_F(MergeWorkerTest, FailureLeavesEveryRadiographWholeMergedOrAsRendered) {
    struct Damage {
        const char* name;
        std::function<void(MergeWorkerTest&)> apply;
        int mergedBefore;      // radiographs merged before the failure
        const char* inMessage; // part of the error text
    };
    const Damage damages[] = {
        {"missing scatter file", [](MergeWorkerTest& t) { fs::remove(t.scatter(3)); }, 1,
         "MCS_scatter_filtered_0003.tif"},
        {"scatter of another size",
         [](MergeWorkerTest& t) {
             writeImage(
                 t.scatter(3), [](std::size_t) { return 1.0f; }, 4, 2);
         },
         1, "MCS_scatter_filtered_0003.tif has 4 x 2 pixels"},
        {"missing radiograph", [](MergeWorkerTest& t) { fs::remove(t.radiograph(2)); }, 2, "proj_0002.tif"},
        {"angular subsampling 0", [](MergeWorkerTest& t) { t.world.monteCarlo.angularSubsampling = 0; }, 0,
         "angular subsampling must be at least 1"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
            fs::remove(entry.path());
        }
        writeRun(4, 3);
        damage.apply(*this);
        run.events.clear();
        launch();
        ASSERT_TRUE(run.waitForThreadEnd());
        ASSERT_EQ(run.events.filter("error(").size(), 1) << run.events.join("; ").toStdString();
        const QString error = run.events.filter("error(")[0];
        EXPECT_TRUE(error.startsWith("error(Error encountered in merge of analytical and scatter.\nException: \n"));
        EXPECT_TRUE(error.contains(damage.inMessage)) << error.toStdString();
        EXPECT_EQ(run.events.last(), "finished(false)");
        for (int i = 0; i < 4; ++i) {
            if (fs::exists(radiograph(i))) {
                EXPECT_EQ(readPixels(radiograph(i)),
                          i < damage.mergedBefore ? mergedRadiograph(i) : renderedRadiograph(i))
                    << "radiograph " << i;
            }
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
            EXPECT_EQ(entry.path().extension(), ".tif") << entry.path(); // no temporary file left
        }
    }
}

TEST_F(MergeWorkerTest, CancelEndsWithFinishedTrueAndRewritesNoFurtherRadiograph) {
    // Every angle simulated: radiograph 1 + scatter 2 gives 3 once merged.
    const int n = 120;
    world.n = n;
    world.monteCarlo.angularSubsampling = 1;
    for (int i = 0; i < n; ++i) {
        writeImage(radiograph(i), [](std::size_t) { return 1.0f; });
        writeImage(scatter(i), [](std::size_t) { return 2.0f; });
    }
    MergeWorker* worker = launch();
    bool cancelled = false;
    // Cancelled at the report of the first radiograph, from the worker's own thread: a cancel from the GUI
    // thread would land wherever a loaded machine lets it (possibly after the last radiograph).
    QObject::connect(
        worker, &MergeWorker::progress, worker,
        [&cancelled, worker] {
            if (!cancelled) {
                worker->cancel();
                cancelled = true;
            }
        },
        Qt::DirectConnection);
    ASSERT_TRUE(run.waitForThreadEnd());
    EXPECT_EQ(run.events.last(), "finished(true)");
    EXPECT_TRUE(run.events.filter("error(").isEmpty());
    // The radiograph before the cancel is merged, every later one is as rendered.
    int merged = 0;
    while (merged < n && readPixels(radiograph(merged))[0] == 3.0f) {
        ++merged;
    }
    EXPECT_EQ(merged, 1);
    for (int i = merged; i < n; ++i) {
        EXPECT_EQ(readPixels(radiograph(i))[0], 1.0f) << i;
    }
    EXPECT_EQ(run.events.filter("progress(").size(), merged);
}

} // namespace

namespace {

// The detector's photon and electron variance per count of signal, measured on its own open beam: flats of
// the World's noise model at 30 % of the beam, without dark current or readout noise.
double signalVariancePerCount(const World& world) {
    Spectrum spectrum;
    spectrum.compute(world);
    Noise noise;
    noise.init(world, false, spectrum.components);
    noise.generator.seedFromIndex(99u, 0u);
    tvk::Image total(static_cast<std::size_t>(world.width), static_cast<std::size_t>(world.height), false, false);
    for (int k = 0; k < noise.componentCount; ++k) {
        tvk::Image wave(static_cast<std::size_t>(world.width), static_cast<std::size_t>(world.height), false, false);
        wave.fill(kiss_fft_cpx{0.3f, 0.0f});
        noise.convertToNoisyIntensity_X(k, wave);
        total += wave;
    }
    noise.convertToNoisyIntensity_radio(total);
    const std::vector<float> counts = total.getReal();
    double sum = 0.0;
    double squares = 0.0;
    for (const float c : counts) {
        sum += c;
        squares += static_cast<double>(c) * c;
    }
    const auto n = static_cast<double>(counts.size());
    const double mean = sum / n;
    const double variance = (squares - sum * mean) / (n - 1.0);
    const double offset = world.detector.screen.darkCountOffset * world.accumulation /
                          (world.averageAccumulation ? world.accumulation : 1);
    return variance / (mean - offset);
}

} // namespace

// With noise on, the merged scatter brings the noise of its photons: a noise-free radiograph of 100 counts
// plus a uniform scatter of S counts has the mean 100 + S and the variance the detector gives a signal of S
// counts, with single and averaged frames. 128 × 128 pixels: the variance is known to about 1 %.
TEST_F(MergeWorkerTest, WithNoiseTheScatterBringsThePhotonNoiseOfItsCounts) {
    PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR);
    constexpr std::size_t side = 128;
    for (const bool averaged : {false, true}) {
        SCOPED_TRACE(averaged ? "four frames averaged" : "one frame");
        world.setDirectories(QUILLON_RESOURCES_DIR, dir.path().string());
        world.projectionsDirectory = dir.path().string();
        world.width = static_cast<int>(side);
        world.height = static_cast<int>(side);
        world.disableNoise = false;
        world.accumulation = averaged ? 4 : 1;
        world.averageAccumulation = averaged;
        world.detector.mtf.setModel(0, {});
        world.detector.screen.darkElectronPerSeconds = 0.0;
        world.detector.screen.readoutDeviation = 0.0;
        world.n = 1;
        world.monteCarlo.angularSubsampling = 1;
        const double variancePerCount = signalVariancePerCount(world);
        ASSERT_GT(variancePerCount, 0.0);
        const float scatter = 50.0f;
        writeImage(
            radiograph(0), [](std::size_t) { return 100.0f; }, side, side);
        writeImage(
            this->scatter(0), [&](std::size_t) { return scatter; }, side, side);
        run.events.clear();
        launch();
        ASSERT_TRUE(run.waitForThreadEnd());
        ASSERT_EQ(run.events.filter("error").size(), 0) << run.events.join("; ").toStdString();

        const std::vector<float> merged = readPixels(radiograph(0));
        double sum = 0.0;
        double squares = 0.0;
        for (const float v : merged) {
            sum += v;
            squares += static_cast<double>(v) * v;
        }
        const auto n = static_cast<double>(merged.size());
        const double mean = sum / n;
        const double variance = (squares - sum * mean) / (n - 1.0);
        const double expectedVariance = scatter * variancePerCount;
        EXPECT_NEAR(mean, 100.0 + scatter, 5.0 * std::sqrt(expectedVariance / n));
        EXPECT_NEAR(variance, expectedVariance, 0.06 * expectedVariance);
    }
}
