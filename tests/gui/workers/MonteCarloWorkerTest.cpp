#include "WorkerRun.h"

#include "interface/workers/MonteCarloRun.h"
#include "interface/workers/MonteCarloWorker.h"

#include "image/ImageFileUtils.h"
#include "renderer/Spectrum.h"
#include "support/CubeMesh.h"
#include "support/LogCapture.h"
#include "support/SmallScan.h"
#include "support/TempDir.h"
#include "support/TorusMesh.h"
#include "widgets/WorldAccessor.h"
#include "world/AngularSubsampling.h"
#include "world/FilterSettings.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

TEST(MonteCarloRun, SelectsTheSubsampledProjectionsAndTheLast) {
    struct Case {
        int n, s;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {8, 3, {0, 3, 6, 7}}, {7, 3, {0, 3, 6}}, {5, 9, {0, 4}}, {1, 1, {0}}, {1, 10, {0}}, {3, 1, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + " s " + std::to_string(c.s));
        EXPECT_EQ(monteCarloProjectionIndices(c.n, c.s), c.expected);
    }
    const std::vector<int> indices = monteCarloProjectionIndices(300, 10);
    ASSERT_EQ(indices.size(), 31u);
    EXPECT_EQ(indices[29], 290);
    EXPECT_EQ(indices[30], 299);
}

// The merge and the Monte Carlo worker both ask this: they simulate and interpolate the same angles.
TEST(AngularSubsampling, TakesTheChosenOneElseADefaultWithinTheScansRange) {
    struct Case {
        int n;
        std::optional<int> chosen;
        int taken;
    };
    const Case cases[] = {{300, std::nullopt, 10},
                          {100, std::nullopt, 10},
                          {90, std::nullopt, 9},
                          {9, std::nullopt, 1},
                          {90, 20, 20},
                          {8, 0, 0}};
    World world;
    for (const Case& c : cases) {
        world.n = c.n;
        world.monteCarlo.angularSubsampling = c.chosen;
        EXPECT_EQ(angularSubsampling(world), c.taken) << c.n;
    }
}

TEST(MonteCarloRun, SplitsThePhotonsIntoPassesIn64Bits) {
    struct Case {
        std::int64_t photons, perPass, passes;
    };
    const Case cases[] = {
        {1, 1, 1},
        {10000, 10000, 1},
        {5120000, 5120000, 1},
        {5120001, 5120000, 2},
        {12000000, 5120000, 3},
        {3000000000, 5120000, 586},
        {1000000000000, 5120000, 195313},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photons);
        const MonteCarloPasses passes = monteCarloPasses(c.photons);
        EXPECT_EQ(passes.photonsPerPass, c.perPass);
        EXPECT_EQ(passes.passes, c.passes);
        EXPECT_GE(passes.transported(), c.photons);
    }
    EXPECT_EQ(monteCarloPasses(12000000).transported(), 15360000);
}

TEST(MonteCarloRun, RefusesSettingsBelowOneNamingThem) {
    struct Case {
        int n, s;
        std::int64_t photons;
        const char* named;
    };
    const Case cases[] = {
        {8, 0, 100, "subsampling"}, {8, -2, 100, "subsampling"}, {8, 3, 0, "photons"}, {0, 3, 100, "projections"}};
    for (const Case& c : cases) {
        try {
            checkMonteCarloSettings(c.n, c.s, c.photons);
            ADD_FAILURE() << "accepted " << c.named;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
    EXPECT_NO_THROW(checkMonteCarloSettings(1, 1, 1));
}

TEST(MonteCarloRun, NamesImagesWithAtLeastFourDigits) {
    EXPECT_EQ(monteCarloImageName("/p/preview_MCS_", "total_", 0), "/p/preview_MCS_total_0000.tif");
    EXPECT_EQ(monteCarloImageName("/p/MCS_", "scatter_filtered_", 299), "/p/MCS_scatter_filtered_0299.tif");
    EXPECT_EQ(monteCarloImageName("/p/MCS_", "scatter_filtered_", 10000), "/p/MCS_scatter_filtered_10000.tif");
}

// A detector that counts one photon per pixel and pass, the scatter twice as much.
class FakePasses : public MonteCarloPassEngine {
public:
    bool runPass() override {
        ++passes;
        return passes != stopAtPass;
    }
    std::vector<float> directImage() override { return std::vector<float>(4, static_cast<float>(passes)); }
    std::vector<float> scatterImage() override { return std::vector<float>(4, 2.0f * static_cast<float>(passes)); }
    int passes = 0;
    int stopAtPass = -1; // the engine stops this pass (from 1) before its end
};

TEST(MonteCarloRun, ScalesEveryPassToTheWholeRunAndStopsAtCancel) {
    FakePasses engine;
    std::vector<std::pair<float, float>> written;
    int advanced = 0;
    int passNumber = 0;
    const std::int64_t run = runMonteCarloPasses(
        engine, 3, 2.0f, [] { return false; }, [&](std::int64_t) { ++passNumber; },
        [&](std::vector<float>& direct, std::vector<float>& scatter) {
            written.emplace_back(direct[0], scatter[3]);
            return true;
        },
        [&] { ++advanced; });
    EXPECT_EQ(run, 3);
    ASSERT_EQ(written.size(), 3u);
    // Each estimate is the full run's: 3 passes of one photon times the scaling 2.
    for (const auto& [direct, scatter] : written) {
        EXPECT_FLOAT_EQ(direct, 6.0f);
        EXPECT_FLOAT_EQ(scatter, 12.0f);
    }
    EXPECT_EQ(advanced, 3);
    EXPECT_FLOAT_EQ(monteCarloPassFactor(2.0f, 3, 0), 6.0f);
    EXPECT_FLOAT_EQ(monteCarloPassFactor(2.0f, 3, 1), 3.0f);
    EXPECT_FLOAT_EQ(monteCarloPassFactor(2.0f, 3, 2), 2.0f);

    // Cancelled during the second pass, which the engine ends all the same: nothing of it is written after
    // the stop, and the third is skipped.
    FakePasses canceledEngine;
    bool canceled = false;
    written.clear();
    advanced = 0;
    const std::int64_t kept = runMonteCarloPasses(
        canceledEngine, 3, 1.0f, [&] { return canceled; }, [&](std::int64_t it) { canceled = it == 1; },
        [&](std::vector<float>& direct, std::vector<float>&) {
            written.emplace_back(direct[0], 0.0f);
            return true;
        },
        [&] { ++advanced; });
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(canceledEngine.passes, 2);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_FLOAT_EQ(written.back().first, 3.0f); // the first pass's estimate: 1 pass × 3
    EXPECT_EQ(advanced, 1);

    // A stop while the second pass's images are written: they are not kept, and the pass counts for nothing.
    FakePasses droppedEngine;
    int writes = 0;
    advanced = 0;
    const std::int64_t counted = runMonteCarloPasses(
        droppedEngine, 3, 1.0f, [] { return false; }, [](std::int64_t) {},
        [&](std::vector<float>&, std::vector<float>&) { return ++writes < 2; }, [&] { ++advanced; });
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(droppedEngine.passes, 2);
    EXPECT_EQ(advanced, 1);

    // Stopped by the engine within the second pass: that pass writes and advances nothing, the third does
    // not start.
    FakePasses stoppedEngine;
    stoppedEngine.stopAtPass = 2;
    written.clear();
    advanced = 0;
    const std::int64_t ended = runMonteCarloPasses(
        stoppedEngine, 3, 1.0f, [] { return false; }, [](std::int64_t) {},
        [&](std::vector<float>& direct, std::vector<float>&) {
            written.emplace_back(direct[0], 0.0f);
            return true;
        },
        [&] { ++advanced; });
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(stoppedEngine.passes, 2);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_FLOAT_EQ(written.back().first, 3.0f); // the first pass's estimate
    EXPECT_EQ(advanced, 1);
}

TEST(MonteCarloRun, BlursWithTheWorldsStandardDeviationOverTheEffectivePixel) {
    struct Case {
        double blur, screenPixel, magnification;
        bool direct;
    };
    const Case cases[] = {{3e-3, 1e-3, 1, true}, {2e-3, 1e-3, 2, false}, {1.5e-3, 1e-3, 1, true}};
    constexpr std::size_t size = 64;
    for (const Case& c : cases) {
        World world;
        world.monteCarlo.autoScatterBlur = false;
        world.monteCarlo.scatterBlur = c.blur;
        world.detector.screen.pixelSize_X = c.screenPixel;
        world.detector.screen.pixelSize_Y = c.screenPixel;
        world.detector.lens.magnification = c.magnification;
        world.detector.lens.directCoupling = c.direct;
        const double sigmaPixels = c.blur / world.getEffectivePixelSizeX();
        SCOPED_TRACE(sigmaPixels);

        ScatterBlurFilter filter(size, size, monteCarloBlurFwhm(world) / world.getEffectivePixelSizeX(), false);
        std::vector<float> dot(size * size, 0.0f);
        dot[size / 2 + size * (size / 2)] = 1.0f;
        const std::vector<float> blurred = filter.apply(dot);
        double sum = 0, varianceX = 0, varianceY = 0;
        for (std::size_t y = 0; y < size; ++y) {
            for (std::size_t x = 0; x < size; ++x) {
                const double v = blurred[x + size * y];
                const double dx = static_cast<double>(x) - size / 2;
                const double dy = static_cast<double>(y) - size / 2;
                sum += v;
                varianceX += v * dx * dx;
                varianceY += v * dy * dy;
            }
        }
        EXPECT_NEAR(sum, 1.0, 1e-4);
        EXPECT_NEAR(std::sqrt(varianceX / sum), sigmaPixels, 0.02 * sigmaPixels);
        EXPECT_NEAR(std::sqrt(varianceY / sum), sigmaPixels, 0.02 * sigmaPixels);
    }
}

// The source draws a narrow line's photons at its own energies: 6.1 % of a 10 eV line at 88.02 keV below
// lead's K edge at 88.0045 keV, the rest above, the mean at the line's energy (they were all drawn at the bin
// centre 87987.8 eV, below the edge).
TEST(MonteCarloRun, ANarrowLinesPhotonsAreDrawnAtTheLinesEnergies) {
    Spectrum spectrum;
    spectrum.initMonochromaticSource(88020, 10, 1, 1.0);
    spectrum.computeFilterTransmission(std::vector<FilterSettings>{});
    const std::vector<float> weights = spectrum.getFilteredSourceSpectrum();
    const std::vector<float> grid = monteCarloEnergyGrid(spectrum.energies);
    ASSERT_EQ(grid.size(), weights.size());
    double total = 0, weighted = 0, belowEdge = 0;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        total += weights[i];
        weighted += weights[i] * grid[i];
        belowEdge += grid[i] < 88004.5f ? weights[i] : 0.0f;
    }
    EXPECT_NEAR(weighted / total, 88020, 0.5);
    EXPECT_NEAR(belowEdge / total, 0.0606, 0.003);
}

// The blur is linear and normalised at the borders: a uniform scatter stays uniform up to the corners (a
// circular or unnormalised one would not), and a bright first column shows nothing at the last one, on a
// wide and a narrow image, with a blur wider than the narrow side.
TEST(MonteCarloRun, TheScatterBlurNeitherWrapsNorDarkensTheBorders) {
    struct Case {
        std::size_t width, height;
        double fwhmPixels;
    };
    for (const Case& c : {Case{48, 20, 6.0}, Case{30, 7, 12.0}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", FWHM " +
                     std::to_string(c.fwhmPixels));
        ScatterBlurFilter filter(c.width, c.height, c.fwhmPixels, false);
        for (const float value : filter.apply(std::vector<float>(c.width * c.height, 3.0f))) {
            ASSERT_NEAR(value, 3.0f, 3e-5f);
        }
        std::vector<float> edge(c.width * c.height, 0.0f);
        for (std::size_t y = 0; y < c.height; ++y) {
            edge[y * c.width] = 1.0f;
        }
        const std::vector<float> blurred = filter.apply(edge);
        // At column 2, the sampled Gaussian's value 2 pixels from the column over the sum of its values that
        // fall on the image (offsets from 2 − (width − 1) to 2).
        const double sigma = c.fwhmPixels / 2.3548;
        const auto gaussian = [sigma](double d) { return std::exp(-d * d / (2.0 * sigma * sigma)); };
        double onImage = 0.0;
        for (int d = 2 - static_cast<int>(c.width - 1); d <= 2; ++d) {
            onImage += gaussian(d);
        }
        const double expected = gaussian(2.0) / onImage;
        for (std::size_t y = 0; y < c.height; ++y) {
            const float* row = &blurred[y * c.width];
            EXPECT_NEAR(row[c.width - 1], 0.0f, 1e-5f);
            EXPECT_NEAR(row[2], expected, 0.02 * expected);
        }
    }
}

// The automatic blur keeps the scatter's shape. 200 × 200 pixels of 1.5 mm at d1 = 0.3 m and 2e6 photons
// (31.8 per pixel under the cone): a hump of 5 % of the open beam and 75 mm standard deviation (the scatter
// behind a 20 cm water cylinder) and a ramp from 1.31 % to 2.71 % across the detector (a block off the axis).
// The Monte Carlo's hits are Poisson counts of the photons per pixel times the scatter. The blurred estimate
// keeps the hump's centre (the mean of 30 × 30 pixels) within 5 % and the ramp's profile (means of 100 rows
// by 10 columns) within 10 % of the true scatter, at about 3 standard deviations of the estimate's noise;
// the widest blur (0.77 × d1 in full width) would flatten the hump's centre by more than half.
TEST(MonteCarloRun, TheAutomaticScatterBlurKeepsTheScattersShape) {
    constexpr int side = 200;
    World world;
    world.width = side;
    world.height = side;
    world.d1 = 0.3;
    world.detector.screen.pixelSize_X = 1.5e-3;
    world.detector.screen.pixelSize_Y = 1.5e-3;
    world.detector.lens.directCoupling = true;
    world.monteCarlo.Nparticles = 2000000;
    world.monteCarlo.autoScatterBlur = true;
    const double photonsPerPixel = 2e6 / (M_PI / 4.0 * 2.0 * side * side);
    const double fwhmPixels = monteCarloBlurFwhm(world) / world.getEffectivePixelSizeX();
    ASSERT_LT(fwhmPixels, 0.1 * 0.77 * 0.3 / 1.5e-3);
    ScatterBlurFilter filter(side, side, fwhmPixels, false);

    const auto hump = [](int x, int y) {
        const double dx = x - side / 2 + 0.5;
        const double dy = y - side / 2 + 0.5;
        return 0.05 * std::exp(-(dx * dx + dy * dy) / (2.0 * 50.0 * 50.0));
    };
    const auto ramp = [](int x, int) { return 0.0131 + 0.014 * (x + 0.5) / side; };
    std::mt19937 engine(20261215u);
    const auto estimated = [&](const std::function<double(int, int)>& scatter) {
        std::vector<float> estimate(side * side);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                std::poisson_distribution<int> hits(photonsPerPixel * scatter(x, y));
                estimate[static_cast<std::size_t>(x + side * y)] = static_cast<float>(hits(engine) / photonsPerPixel);
            }
        }
        return filter.apply(estimate);
    };
    // The means of the image and of the true scatter over columns [x0, x1) and rows [y0, y1).
    const auto means = [&](const std::vector<float>& image, const std::function<double(int, int)>& scatter, int x0,
                           int x1, int y0, int y1) {
        double sum = 0.0;
        double trueSum = 0.0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                sum += image[static_cast<std::size_t>(x + side * y)];
                trueSum += scatter(x, y);
            }
        }
        return std::pair<double, double>(sum, trueSum);
    };

    const auto [centre, trueCentre] = means(estimated(hump), hump, 85, 115, 85, 115);
    EXPECT_NEAR(centre / trueCentre, 1.0, 0.05);
    const std::vector<float> rampImage = estimated(ramp);
    for (int x = 0; x < side; x += 10) {
        const auto [profile, trueProfile] = means(rampImage, ramp, x, x + 10, 50, 150);
        EXPECT_NEAR(profile / trueProfile, 1.0, 0.1) << "columns from " << x;
    }

    world.monteCarlo.Nparticles = 1;
    ScatterBlurFilter widest(side, side, monteCarloBlurFwhm(world) / world.getEffectivePixelSizeX(), false);
    std::vector<float> exact(side * side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            exact[static_cast<std::size_t>(x + side * y)] = static_cast<float>(hump(x, y));
        }
    }
    const auto [flattened, trueHump] = means(widest.apply(exact), hump, 85, 115, 85, 115);
    EXPECT_LT(flattened, 0.5 * trueHump);
}

TEST(MonteCarloRun, ConeCoversTheEffectiveDetectorBehindALens) {
    World world;
    world.width = 100;
    world.height = 50;
    world.d0 = 0.3;
    world.d1 = 0.2;
    world.detector.screen.pixelSize_X = 1e-3;
    world.detector.screen.pixelSize_Y = 1e-3;
    world.detector.lens.magnification = 4;
    world.detector.lens.directCoupling = false;
    // The detector as the engine places it: 25 mm by 12.5 mm at 0.5 m from the source.
    EXPECT_NEAR(std::tan(monteCarloConeAperture(world)) * 0.5, std::hypot(12.5e-3, 6.25e-3), 1e-12);
}

class MonteCarloWorkerTest : public ::testing::Test {
public:
    void SetUp() override {
        PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR);
        WorldAccessor::instance();
        world.setDirectories(QUILLON_RESOURCES_DIR, dir.path().string());
        world.projectionsDirectory = (dir / "projections").string();
        fs::create_directories(world.projectionsDirectory);
        world.setNcpu(2, false);
        world.GPUids.clear();
        setSmallScatterRun(world, aluminiumCube("cube_2mm.stl", 1.0f));
    }

    MonteCarloWorker* launch(bool tomography, bool drawing = false) {
        auto* worker = new MonteCarloWorker(world);
        worker->fullTomography = tomography;
        worker->drawPhotons = drawing;
        run.record(worker, &MonteCarloWorker::error, "error");
        run.record(worker, &MonteCarloWorker::finished, "finished");
        run.record(worker, &MonteCarloWorker::progress, "progress");
        run.launch(worker, &MonteCarloWorker::finished, &MonteCarloWorker::error);
        return worker;
    }

    // Runs a worker on the World as it is and returns its only event, which must be an error; nothing is
    // written.
    std::string onlyError(bool tomography) {
        WorkerEvents events;
        auto* worker = new MonteCarloWorker(world);
        worker->fullTomography = tomography;
        events.record(worker, &MonteCarloWorker::error, "error");
        events.record(worker, &MonteCarloWorker::finished, "finished");
        events.launch(worker, &MonteCarloWorker::finished, &MonteCarloWorker::error);
        EXPECT_TRUE(events.waitForThreadEnd());
        EXPECT_EQ(events.events.size(), 1) << events.events.join("\n").toStdString();
        EXPECT_TRUE(!events.events.isEmpty() && events.events[0].startsWith("error("));
        EXPECT_TRUE(files(world.projectionsDirectory).empty());
        EXPECT_TRUE(files(dir.path()).empty());
        return events.events.isEmpty() ? std::string() : events.events[0].toStdString();
    }

    std::set<std::string> files(const fs::path& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (fs::is_regular_file(entry.path())) {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    }

    TempDir dir;
    World world;
    WorkerEvents run;
};

std::vector<float> readPixels(const fs::path& path) {
    MemoryImagePtr image = readFromTiffFile(path, -1, -1);
    const auto* pixels = static_cast<const float*>(image->getRawDataPtr(0, 0));
    return std::vector<float>(pixels, pixels + image->xSize * image->ySize);
}

TEST_F(MonteCarloWorkerTest, PreviewWritesTheFourImagesWithProgressSteps) {
    launch(false);
    ASSERT_TRUE(run.waitForThreadEnd());
    ASSERT_FALSE(run.events.isEmpty());
    EXPECT_EQ(run.events.last(), "finished(false)");
    EXPECT_EQ(run.events.filter("error").size(), 0) << run.events.join("\n").toStdString();
    const QStringList expectedSteps = {
        "progress(-1, -1, Initializing MCS)",
        "progress(0, -1, Monte Carlo Simulation (CPU))",
        "progress(0, -1, Adding objects to the simulation)",
        "progress(-1, -1, Creating particle manager)",
        "progress(-1, -1, Creating the source)",
        "progress(-1, -1, Creating the detector)",
        "progress(-1, -1, Initializing simulation)",
        "progress(0, -1, Monte Carlo Simulation (CPU))",
    };
    int at = -1;
    for (const QString& step : expectedSteps) {
        const int found = run.events.indexOf(step, at + 1);
        EXPECT_GT(found, at) << step.toStdString() << "\n" << run.events.join("\n").toStdString();
        at = found;
    }
    EXPECT_TRUE(run.events[run.events.size() - 2].startsWith("progress(100, ")) << run.events.join("\n").toStdString();

    EXPECT_EQ(files(dir.path()),
              (std::set<std::string>{"preview_MCS_direct_0000.tif", "preview_MCS_scatter_0000.tif",
                                     "preview_MCS_scatter_filtered_0000.tif", "preview_MCS_total_0000.tif"}));
    std::map<std::string, double> sums;
    for (const std::string kind : {"direct_", "scatter_", "scatter_filtered_", "total_"}) {
        const std::vector<float> pixels = readPixels(dir / ("preview_MCS_" + kind + "0000.tif"));
        ASSERT_EQ(pixels.size(), 64u);
        for (float v : pixels) {
            EXPECT_TRUE(std::isfinite(v) && v >= -1e-3f) << kind << " " << v;
        }
        sums[kind] = std::accumulate(pixels.begin(), pixels.end(), 0.0);
    }
    EXPECT_GT(sums["direct_"], 0.0);
    // The blur keeps the scatter's sum; the total is the direct plus the blurred scatter.
    EXPECT_NEAR(sums["scatter_filtered_"], sums["scatter_"], 1e-3 * sums["scatter_"] + 1e-3);
    EXPECT_NEAR(sums["total_"], sums["direct_"] + sums["scatter_filtered_"], 1e-3 * sums["total_"]);
}

TEST_F(MonteCarloWorkerTest, TomographyWritesTheSubsampledFilteredScatter) {
    world.n = 8;
    world.monteCarlo.angularSubsampling = 3;
    world.monteCarlo.Nparticles = 2000;
    world.monteCarlo.scatterBlur = 0.0; // no blur: the filtered image is the scatter image
    launch(true);
    ASSERT_TRUE(run.waitForThreadEnd());
    EXPECT_EQ(run.events.last(), "finished(false)") << run.events.join("\n").toStdString();
    EXPECT_EQ(files(world.projectionsDirectory),
              (std::set<std::string>{"MCS_scatter_filtered_0000.tif", "MCS_scatter_filtered_0003.tif",
                                     "MCS_scatter_filtered_0006.tif", "MCS_scatter_filtered_0007.tif"}));
    EXPECT_TRUE(files(dir.path()).empty());
    // After the title, the bar only moves forward, stops at each projection's end (a quarter each) and ends
    // at 100 %. Reports within a pass come by time as well, so their number is the machine's business.
    const QString title = "Monte Carlo Simulation (CPU)";
    const int start = run.events.lastIndexOf("progress(0, -1, " + title + ")");
    ASSERT_GE(start, 0) << run.events.join("\n").toStdString();
    const QRegularExpression step("^progress\\(([^,]+), [^,]+, " + QRegularExpression::escape(title) + "\\)$");
    std::vector<double> percents;
    for (int i = start + 1; i < run.events.size(); ++i) {
        const QRegularExpressionMatch match = step.match(run.events[i]);
        if (match.hasMatch()) {
            percents.push_back(match.captured(1).toDouble());
        }
    }
    ASSERT_FALSE(percents.empty()) << run.events.join("\n").toStdString();
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << run.events.join("\n").toStdString();
    for (const double projectionEnd : {25.0, 50.0, 75.0, 100.0}) {
        EXPECT_NE(std::find(percents.begin(), percents.end(), projectionEnd), percents.end())
            << projectionEnd << "\n"
            << run.events.join("\n").toStdString();
    }
    EXPECT_EQ(percents.back(), 100.0);
}

TEST_F(MonteCarloWorkerTest, CancelAfterTheFirstProjectionSkipsTheRest) {
    world.n = 8;
    world.monteCarlo.angularSubsampling = 3;
    world.monteCarlo.Nparticles = 2000;
    LogCapture log;
    MonteCarloWorker* worker = launch(true);
    // Cancelled at the report of the first projection's end (one pass of four), as the GUI would do between
    // two passes.
    QObject::connect(
        worker, &MonteCarloWorker::progress, worker,
        [worker](float done, float, QString step) {
            if (step.startsWith("Monte Carlo Simulation") && done >= 25.0f) {
                worker->cancel();
            }
        },
        Qt::DirectConnection);
    std::int64_t passes = -1;
    QObject::connect(
        worker, &MonteCarloWorker::finished, worker, [&passes, worker] { passes = worker->completedPasses(); },
        Qt::DirectConnection);
    ASSERT_TRUE(run.waitForThreadEnd());
    EXPECT_EQ(run.events.last(), "finished(true)");
    EXPECT_EQ(run.events.filter("error").size(), 0);
    EXPECT_EQ(files(world.projectionsDirectory), (std::set<std::string>{"MCS_scatter_filtered_0000.tif"}));
    EXPECT_EQ(passes, 1);
    // The run's window removes the run's images next: the log does not point at them.
    EXPECT_TRUE(contains(log.messages(boost::log::trivial::info),
                         "Monte Carlo simulation stopped by the user: the run ends and its images are removed."));
}

// A sample of 200978 triangles and one pass of 10⁶ photons. The driver builds the mesh's octree (and logs
// it), so the pass moves at thousands of photons per second rather than a handful; its progress is reported
// within the pass with a remaining time; Stop ends the pass with the blocks of photons under way (the pass
// reports no further hundredth beyond them), and the stopped pass writes no image. How many seconds that
// takes is the machine's business.
TEST_F(MonteCarloWorkerTest, FineMeshPassReportsProgressAndAStopEndsItWithTheBlocksUnderWay) {
    SampleComponent torus;
    torus.name = "Torus";
    torus.sampleComponentType = 4;
    torus.objectSample.addMesh("torus.stl", torusMesh(2.0f, 0.8f, 317, 317));
    torus.objectSample.setMaterial(PeriodicTable::getInstance().getCompositeMaterial("Al", "", false, 2700.0));
    torus.objectSample.setDensity(2700.0);
    world.sampleComponents = {torus};
    world.monteCarlo.Nparticles = 1000000;
    LogCapture log;

    MonteCarloWorker* worker = launch(false);
    std::vector<std::pair<float, float>> withinPass; // (percent, remaining seconds)
    // Direct connections: the reports arrive on the engine's threads, one at a time, and Stop is pressed
    // from there at the second one.
    QObject::connect(
        worker, &MonteCarloWorker::progress, worker,
        [&, worker](float done, float remaining, QString step) {
            if (!step.startsWith("Monte Carlo Simulation") || done <= 0.0f || done >= 100.0f) {
                return;
            }
            withinPass.emplace_back(done, remaining);
            if (withinPass.size() == 2) {
                worker->cancel();
            }
        },
        Qt::DirectConnection);
    std::int64_t passes = -1;
    QObject::connect(
        worker, &MonteCarloWorker::finished, worker, [&passes, worker] { passes = worker->completedPasses(); },
        Qt::DirectConnection);
    ASSERT_TRUE(run.waitForThreadEnd(120000)) << run.events.join("\n").toStdString();

    EXPECT_EQ(run.events.last(), "finished(true)") << run.events.join("\n").toStdString();
    ASSERT_GE(withinPass.size(), 2u);
    EXPECT_LT(withinPass[0].first, withinPass[1].first);
    for (const auto& [percent, remaining] : withinPass) {
        EXPECT_GT(remaining, 0.0f) << percent;
        EXPECT_TRUE(std::isfinite(remaining)) << percent;
    }
    // Two threads finish at most a block of 1024 photons each after the stop: 0.2 % of the pass.
    EXPECT_LE(withinPass.back().first, withinPass[1].first + 1.0f) << "the pass went on after the stop";
    EXPECT_TRUE(files(dir.path()).empty()) << "a stopped pass writes no image";

    const std::vector<std::string> info = log.messages(boost::log::trivial::info);
    EXPECT_EQ(std::count_if(info.begin(), info.end(),
                            [](const std::string& m) { return m.rfind("Octree of Torus: ", 0) == 0; }),
              1)
        << "the driver builds the mesh's octree";
    // Nothing on disk is of this run: the log says so rather than pointing at images of passes that ended.
    EXPECT_EQ(passes, 0);
    EXPECT_TRUE(contains(info, "Monte Carlo simulation stopped by the user before its first pass ended: nothing new "
                               "was computed."));
}

TEST_F(MonteCarloWorkerTest, SettingsBelowOneFailBeforeAnyWork) {
    struct Case {
        int subsampling;
        std::int64_t photons;
        const char* named;
    };
    for (const Case& c : {Case{0, 1000, "subsampling"}, Case{3, 0, "photons"}}) {
        world.monteCarlo.angularSubsampling = c.subsampling;
        world.monteCarlo.Nparticles = c.photons;
        world.n = 8;
        const std::string error = onlyError(true);
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}

// A scatter limit beyond the engine's signed byte (a hand-edited project) ends the run with a message before
// any transport, instead of wrapping to another limit.
TEST_F(MonteCarloWorkerTest, ScatterLimitBeyondTheEnginesRangeFailsWithAMessage) {
    for (const int limit : {200, 1000, -2}) {
        world.monteCarlo.maxScatter = limit;
        const std::string error = onlyError(false);
        EXPECT_NE(error.find("between -1 (no limit) and 127, not " + std::to_string(limit)), std::string::npos)
            << error;
    }
}

TEST_F(MonteCarloWorkerTest, PhotonDrawingSendsPointsAndSegmentsAndWritesNothing) {
    world.monteCarlo.NdrawnPhotons = 50;
    world.GPUids = {0}; // drawing always runs on the CPU
    int points = 0;
    int segments = 0;
    QObject context;
    QObject::connect(WorldAccessor::instance(), &WorldAccessor::onDrawPoint, &context, [&] { ++points; });
    QObject::connect(WorldAccessor::instance(), &WorldAccessor::onDrawSegment, &context, [&] { ++segments; });
    launch(false, true);
    ASSERT_TRUE(run.waitForThreadEnd());
    QTest::qWait(50);
    EXPECT_EQ(run.events.last(), "finished(false)") << run.events.join("\n").toStdString();
    EXPECT_TRUE(run.events.contains("progress(0, -1, Monte Carlo Simulation (CPU))"));
    EXPECT_GT(points, 0);
    EXPECT_GT(segments, 0);
    EXPECT_TRUE(files(dir.path()).empty());
}

TEST_F(MonteCarloWorkerTest, DrawnPhotonsStartAtTheMovedFocalSpot) {
    // The spot moved by (2 mm, −1 mm) in its plane, 0.3 m before the rotation axis: every track that starts in
    // the source plane starts there, none on the axis.
    world.source.pos_x = 2e-3;
    world.source.pos_y = -1e-3;
    world.monteCarlo.NdrawnPhotons = 50;
    int fromSpot = 0;
    int fromElsewhereInTheSourcePlane = 0;
    QObject context;
    QObject::connect(WorldAccessor::instance(), &WorldAccessor::onDrawSegment, &context,
                     [&](glm::vec3 from, glm::vec3, glm::vec3) {
                         if (std::abs(from.z + 0.3f) > 1e-6f) {
                             return;
                         }
                         const bool atSpot = std::abs(from.x - 2e-3f) < 1e-6f && std::abs(from.y + 1e-3f) < 1e-6f;
                         ++(atSpot ? fromSpot : fromElsewhereInTheSourcePlane);
                     });
    launch(false, true);
    ASSERT_TRUE(run.waitForThreadEnd());
    QTest::qWait(50);
    EXPECT_EQ(run.events.last(), "finished(false)") << run.events.join("\n").toStdString();
    EXPECT_GT(fromSpot, 0);
    EXPECT_EQ(fromElsewhereInTheSourcePlane, 0);
}

TEST_F(MonteCarloWorkerTest, GpuRunIsTitledSoAndFailsClearlyWithoutADevice) {
    world.GPUids = {0};
    launch(false);
    ASSERT_TRUE(run.waitForThreadEnd());
    EXPECT_TRUE(run.events.contains("progress(0, -1, Monte Carlo Simulation (GPU))"));
    ASSERT_FALSE(run.events.isEmpty());
    if (run.events.last().startsWith("error(")) {
        EXPECT_TRUE(run.events.last().contains("CUDA")) << run.events.last().toStdString();
        EXPECT_TRUE(files(dir.path()).empty());
    } else {
        GTEST_SKIP() << "a CUDA device ran the simulation";
    }
}

} // namespace

namespace {

// A preview's blurred scatter on a square detector of `side` pixels: the means of its central square and of
// the bands along the square's sides.
struct ScatterField {
    int side;
    std::vector<float> scatter;

    // The mean of the band of `width` pixels along one side (0 left, 1 right, 2 top, 3 bottom) of the
    // centred square of `inner` pixels.
    double band(int inner, int which, int width) const {
        const int first = (side - inner) / 2;
        double sum = 0.0;
        int count = 0;
        for (int y = first; y < first + inner; ++y) {
            for (int x = first; x < first + inner; ++x) {
                const int fromLeft = x - first;
                const int fromTop = y - first;
                const bool inBand = (which == 0 && fromLeft < width) || (which == 1 && fromLeft >= inner - width) ||
                                    (which == 2 && fromTop < width) || (which == 3 && fromTop >= inner - width);
                if (inBand) {
                    sum += scatter[static_cast<std::size_t>(x + side * y)];
                    ++count;
                }
            }
        }
        return sum / count;
    }
};

} // namespace

// A blur wide against the field reads at the borders what a detector twice as wide reads there, cropped: it
// finds the scatter that falls past the borders instead of averaging the inner side's alone, which reads
// high where the scatter falls off towards the borders. The scatter behind a 20 cm water cube (100 kV
// tungsten, d0 = 1 m, d1 = 0.2 m) on 256² pixels of 1.6 mm, blurred with σ = 4 cm (25 pixels), against 512²
// from four times the photons, the same number per pixel; the bands are 5 pixels wide. Without the scatter
// past the borders the bands read 8 to 11 % high; the Monte Carlo's noise on a band's ratio is about 1.7 %,
// on the mean of the four about 0.9 %.
TEST_F(MonteCarloWorkerTest, AWideScatterBlurReadsAtTheBordersWhatAWiderDetectorReads) {
    world.source.type = 1;
    world.source.anodeCompound = "Tungsten";
    world.source.voltage = 100000.0;
    world.source.anodeAngle = 15.0;
    world.d0 = 1.0;
    world.d1 = 0.2;
    world.detector.screen.pixelSize_X = 1.6e-3;
    world.detector.screen.pixelSize_Y = 1.6e-3;
    world.detector.lens.directCoupling = true;
    world.monteCarlo.scatterBlur = 0.04;
    world.monteCarlo.autoScaling = true;
    world.filteredFluxPerPixel = 1000.0;
    world.setNcpu(6, false);
    world.sampleComponents.clear();
    SampleComponent water;
    water.name = "Water";
    water.sampleComponentType = 4;
    water.objectSample.addMesh("cube_200mm.stl", cubeMesh(100.0f));
    water.objectSample.setMaterial(PeriodicTable::getInstance().getCompositeMaterial("H2O", "", false, 1000.0));
    water.objectSample.setDensity(1000.0);
    world.sampleComponents.push_back(water);

    const auto fieldOf = [this](int side, std::int64_t photons) {
        world.width = side;
        world.height = side;
        world.monteCarlo.Nparticles = photons;
        WorkerEvents events;
        auto* worker = new MonteCarloWorker(world);
        events.record(worker, &MonteCarloWorker::error, "error");
        events.record(worker, &MonteCarloWorker::finished, "finished");
        events.launch(worker, &MonteCarloWorker::finished, &MonteCarloWorker::error);
        EXPECT_TRUE(events.waitForThreadEnd(600000));
        EXPECT_EQ(events.events.filter("error").size(), 0) << events.events.join("\n").toStdString();
        return ScatterField{side, readPixels(dir / "preview_MCS_scatter_filtered_0000.tif")};
    };
    const int side = 256;
    const ScatterField field = fieldOf(side, 8000000);
    const ScatterField wider = fieldOf(2 * side, 32000000);
    double mean = 0.0;
    for (int which = 0; which < 4; ++which) {
        const double ratio = field.band(side, which, 5) / wider.band(side, which, 5);
        std::cout << "band " << which << ": " << ratio << " of the wider detector's\n";
        EXPECT_NEAR(ratio, 1.0, 0.055) << "band " << which;
        mean += ratio / 4.0;
    }
    EXPECT_NEAR(mean, 1.0, 0.03);
}
