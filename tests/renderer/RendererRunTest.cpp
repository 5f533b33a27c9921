// The renderer's run: which series and files a World gives, progress reports and log lines, how a series is
// spread over threads and GPUs, identical results on any number of threads, cancellation from another
// thread, and failures that end the run.

#include "RendererFixtures.h"

#include "renderer/ImageSeries.h"
#include "renderer/Renderer.h"
#include "support/GpuTest.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "world/ImageType.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Names = std::set<std::string>;

struct ProgressCall {
    int current;
    int done;
    int total;
    double runTime;
    int step;
};

// Progress calls come from several threads at once.
class ProgressLog {
public:
    ProgressCallback callback() {
        return [this](int current, int done, int total, double runTime, int step) {
            const std::lock_guard<std::mutex> lock(mutex);
            calls.push_back({current, done, total, runTime, step});
        };
    }
    std::vector<ProgressCall> all() const {
        const std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

private:
    mutable std::mutex mutex;
    std::vector<ProgressCall> calls;
};

std::string outputPrefix(const TempDir& dir) {
    return dir.path().string() + "/";
}

// The full chain on a small scene: a tube cut into three components, phase simulation where the fringes
// are resolved, a source spot, the default detector blur, two objects of which one holds a sub-component.
World fullChainWorld() {
    World world = exactWorld();
    useTubeSource(world, 3);
    world.width = 24;
    world.height = 20;
    world.d0 = 0.1;
    world.d1 = 0.4;
    world.detector.screen.pixelSize_X = 2e-6;
    world.detector.screen.pixelSize_Y = 2e-6;
    world.detector.screen.darkCountOffset = 50.0;
    world.detector.mtf = MTF();
    world.source.dim_x = 3e-6;
    world.source.dim_y = 1e-6;
    world.disablePhaseSim = false;
    world.n = 6;
    world.Nrefs = 2;
    world.Ndarks = 2;
    addComponent(world, resourceObject("sphere_d1mm.stl", "C8H8", 1050.0, glm::dvec3(6e-6)), "Sphere");
    SampleSubComponent core;
    core.name = "Sphere#1";
    core.objectSample = resourceObject("cube_1mm.stl", "Al", 2699.0, glm::dvec3(2e-6));
    world.sampleComponents[0].sampleSubComponents.push_back(core);
    addComponent(world, resourceObject("cube_1mm.stl", "H2O", 1000.0, glm::dvec3(4e-6), {2e-6, 0.0, 0.0}), "Cube");
    return world;
}

std::map<std::string, std::vector<float>> imagesIn(const TempDir& dir) {
    std::map<std::string, std::vector<float>> images;
    for (const std::string& name : fileNames(dir.path())) {
        images[name] = readImage(dir / name);
    }
    return images;
}

std::size_t countOf(const std::vector<std::string>& messages, const std::string& text) {
    return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), text));
}

std::size_t countStartingWith(const std::vector<std::string>& messages, const std::string& start) {
    return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
        return m.compare(0, start.size(), start) == 0;
    }));
}

} // namespace

TEST(ImageSeriesRules, ThreadsPerSeriesAndGpuOfEverySlot) {
    struct Case {
        int threads, count, gpus, expected;
    };
    const Case cases[] = {
        {8, 300, 0, 8}, // one thread per CPU thread
        {8, 3, 0, 3},   // never more threads than images
        {5, 300, 2, 6}, // raised to a multiple of the GPUs
        {3, 1, 2, 2},   //
        {8, 1, 0, 1},   // a single image
        {8, 0, 0, 1},   // no image: one idle thread, never a team of none
        {0, 10, 0, 1},  //
    };
    for (const Case& c : cases) {
        EXPECT_EQ(seriesThreadCount(c.threads, c.count, c.gpus), c.expected)
            << c.threads << " threads, " << c.count << " images, " << c.gpus << " GPUs";
    }
    const std::vector<int> ids{4, 7};
    std::vector<int> gpuOfSlot;
    for (int s = 0; s < 6; ++s) {
        gpuOfSlot.push_back(slotGpuId(ids, s));
    }
    EXPECT_EQ(gpuOfSlot, (std::vector<int>{4, 7, 4, 7, 4, 7}));
}

TEST(ImageSeriesRules, FileNames) {
    EXPECT_EQ(seriesImageFileName("out/proj_", 0, "tif"), "out/proj_0000.tif");
    EXPECT_EQ(seriesImageFileName("proj_", 299, "tif"), "proj_0299.tif");
    EXPECT_EQ(seriesImageFileName("proj_", 12345, "tif"), "proj_12345.tif");
    EXPECT_EQ(componentImageFileName("proj_", 12, 3, "tif"), "proj_0012_component_003.tif");
    EXPECT_EQ(componentImageFileName("ref_", 1, 1234, "tiff"), "ref_0001_component_1234.tiff");
}

// Which files a run writes, by the World's number of projections and requested kind; the detector-side
// tables are prepared for every run but a single image of kind 2 to 6.
TEST(RendererRun, WritesTheSeriesOrTheSingleImageTheWorldAsksFor) {
    struct Case {
        int n;
        int imageType;
        Names files;
        bool tablesPrepared;
    };
    const Case cases[] = {
        {3,
         PROJECTION_IMAGE,
         {"proj_0000.tif", "proj_0001.tif", "proj_0002.tif", "ref_0000.tif", "dark_0000.tif"},
         true},
        // A scan while the World names a geometric kind (a preview's): the single reference still gets the
        // photon statistics of every component.
        {2, INTERSECTION_LENGTH_IMAGE, {"proj_0000.tif", "proj_0001.tif", "ref_0000.tif", "dark_0000.tif"}, true},
        {1, PROJECTION_IMAGE, {"proj_0000.tif"}, true},
        {1, FLAT_IMAGE, {"flat_0000.tif"}, true},
        {1, DARK_IMAGE, {"dark_0000.tif"}, false},
        {1, PHASE_SHIFT_IMAGE, {"phaseShift_0000.tif"}, false},
        {1, FACES_CROSSED_IMAGE, {"nbrFaceCrossed_0000.tif"}, false},
    };
    for (const Case& c : cases) {
        World world = exactWorld();
        addComponent(world, halfSlab("Al", 2699.0, 0.001));
        world.n = c.n;
        world.imageType = c.imageType;
        world.setNcpu(2, false);
        TempDir dir;
        Renderer renderer(world);
        renderer.computeAll(outputPrefix(dir));
        EXPECT_EQ(fileNames(dir.path()), c.files) << c.n << " projections, kind " << c.imageType;
        EXPECT_EQ(renderer.getIntensityFalloff().empty(), !c.tablesPrepared) << c.imageType;
        EXPECT_FALSE(renderer.isCancelled());
    }
}

// Every written image is reported once, right after its file, with its series' kind as the step; the
// series run in the order projections, references, darks, each with its own thread line and summary.
TEST(RendererRun, ReportsEveryImageAndLogsEachSeries) {
    World world = exactWorld();
    useTubeSource(world, 2);
    addComponent(world, halfSlab("Al", 2699.0, 0.001));
    world.n = 5;
    world.Nrefs = 3;
    world.Ndarks = 1;
    world.setNcpu(2, false);
    world.disablePhaseSim = false;
    ProgressLog progress;
    LogCapture log;
    TempDir dir;
    Renderer renderer(world);
    renderer.setProgressCallback(progress.callback());
    renderer.computeAll(outputPrefix(dir));

    const std::vector<ProgressCall> calls = progress.all();
    ASSERT_EQ(calls.size(), 9u);
    const int totals[] = {5, 3, 1};
    std::size_t next = 0;
    for (int step = 0; step < 3; ++step) {
        std::set<int> indices;
        std::set<int> done;
        for (int k = 0; k < totals[step]; ++k, ++next) {
            const ProgressCall& call = calls[next];
            EXPECT_EQ(call.step, step);
            EXPECT_EQ(call.total, totals[step]);
            EXPECT_GE(call.runTime, 0.0);
            indices.insert(call.current);
            done.insert(call.done);
        }
        std::set<int> expected;
        for (int i = 0; i < totals[step]; ++i) {
            expected.insert(i);
        }
        EXPECT_EQ(indices, expected) << "step " << step;
        EXPECT_EQ(*done.rbegin(), totals[step]) << "step " << step;
    }

    const std::vector<std::string> info = log.messages(boost::log::trivial::info);
    EXPECT_EQ(countOf(info, "Simulation will run with 2 threads."), 1u);
    EXPECT_EQ(countOf(info, "Simulation of flats will run with 2 threads."), 1u);
    EXPECT_EQ(countStartingWith(info, "Simulation of darks"), 0u); // a single dark image
    EXPECT_EQ(countOf(info, "\n============ RUN TIME SUMMARY CPU ============"), 3u);
    EXPECT_EQ(countStartingWith(info, "\t16. Total runtime\t"), 3u);
    // One phase line per component, for the projections only.
    EXPECT_EQ(countStartingWith(info, "Energy "), 2u);
    EXPECT_EQ(countStartingWith(info, "\t14. Save final image\t"), 3u);
    EXPECT_EQ(countStartingWith(info, "\t3. Mesh projection\t"), 1u);
}

// A slot slow to report its image (held in its report until every other image of the series is on disk, as a
// thread descheduled between its count and its report would be) makes no smaller count come after a greater
// one: the reports come one at a time in the order of their counts, so a series' last report is its whole
// count, whichever image ends last.
TEST(RendererRun, ReportsComeOneAtATimeInTheOrderOfTheirCounts) {
    constexpr int images = 4;
    World world = exactWorld();
    addComponent(world, halfSlab("Al", 2699.0, 0.001));
    world.n = images;
    world.Nrefs = 0;
    world.Ndarks = 0;
    world.setNcpu(images, false); // one image per slot
    TempDir dir;
    const auto allWritten = [&] {
        for (int i = 0; i < images; ++i) {
            if (!boost::filesystem::exists(dir / seriesImageFileName("proj_", i, "tif"))) {
                return false;
            }
        }
        return true;
    };
    std::atomic<bool> held{false};
    std::atomic<int> inside{0};
    std::mutex mutex;
    std::vector<int> reported;
    Renderer renderer(world);
    renderer.setProgressCallback([&](int, int done, int total, double, int) {
        EXPECT_EQ(++inside, 1) << "one report at a time";
        EXPECT_EQ(total, images);
        if (!held.exchange(true)) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!allWritten() && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(allWritten()) << "the other slots write their images meanwhile";
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            reported.push_back(done);
        }
        --inside;
    });
    renderer.computeAll(outputPrefix(dir));
    EXPECT_EQ(reported, (std::vector<int>{1, 2, 3, 4}));
}

TEST(RendererRun, WithoutPhaseSimulationLogsNoPhaseLine) {
    World world = exactWorld();
    useTubeSource(world, 2);
    world.disablePhaseSim = true;
    LogCapture log;
    TempDir dir;
    Renderer renderer(world);
    renderer.computeAll(outputPrefix(dir));
    EXPECT_EQ(countStartingWith(log.messages(boost::log::trivial::info), "Energy "), 0u);
}

// No references or darks asked for: those series render nothing, still log their summary, and the run ends
// normally.
TEST(RendererRun, SeriesOfNoImageEndCleanly) {
    World world = exactWorld();
    world.Nrefs = 0;
    world.Ndarks = 0;
    world.setNcpu(4, false);
    LogCapture log;
    TempDir dir;
    Renderer renderer(world);
    renderer.computeAll(outputPrefix(dir));
    EXPECT_EQ(fileNames(dir.path()), (Names{"proj_0000.tif", "proj_0001.tif"}));
    EXPECT_EQ(countOf(log.messages(boost::log::trivial::info), "\n============ RUN TIME SUMMARY CPU ============"), 3u);
}

// Noise-free images do not depend on how the series are spread over threads.
TEST(RendererRun, OneAndFourThreadsWriteIdenticalImages) {
    const auto run = [](int threads, TempDir& dir) {
        World world = fullChainWorld();
        world.setNcpu(threads, false);
        Renderer renderer(world);
        renderer.computeAll(outputPrefix(dir));
    };
    TempDir one;
    TempDir four;
    run(1, one);
    run(4, four);
    const auto single = imagesIn(one);
    EXPECT_EQ(single.size(), 10u);
    EXPECT_EQ(single, imagesIn(four));
}

// Per-component images: the sensor's response to each component alone. Without noise their electrons add
// up to those of the image itself, which carries the dark offset once.
TEST(RendererRun, WritesEveryComponentBesideItsImage) {
    World world = fullChainWorld();
    world.n = 1;
    world.saveImageComponentsSeparately = true;
    TempDir dir;
    Renderer renderer(world);
    renderer.computeAll(outputPrefix(dir));
    EXPECT_EQ(fileNames(dir.path()), (Names{"proj_0000.tif", "proj_0000_component_000.tif",
                                            "proj_0000_component_001.tif", "proj_0000_component_002.tif"}));
    const std::vector<float> image = readImage(dir / "proj_0000.tif");
    std::vector<double> sum(image.size(), 0.0);
    for (int c = 0; c < 3; ++c) {
        const std::vector<float> component = readImage(dir / ("proj_0000_component_00" + std::to_string(c) + ".tif"));
        for (std::size_t p = 0; p < sum.size(); ++p) {
            sum[p] += component[p] - 50.0;
        }
    }
    for (std::size_t p = 0; p < sum.size(); ++p) {
        EXPECT_NEAR(sum[p] + 50.0, image[p], 1e-4 * image[p]) << p;
    }
}

// An image that cannot be written takes its component files with it: no part of a failed image stays.
TEST(RendererRun, AFailedImageLeavesNoComponentFiles) {
    World world = fullChainWorld();
    world.n = 1;
    world.saveImageComponentsSeparately = true;
    TempDir dir;
    boost::filesystem::create_directories(dir / "proj_0000.tif"); // the image's name is taken by a folder
    Renderer renderer(world);
    EXPECT_THROW(renderer.computeAll(outputPrefix(dir)), std::invalid_argument);
    EXPECT_TRUE(fileNames(dir.path()).empty()); // no component file, no temporary file
    EXPECT_TRUE(boost::filesystem::is_directory(dir / "proj_0000.tif"));
}

// The host keeps its electrons as plain floats, blurs two components in one transform and computes the
// references' intensity once per series; every component saved as an image keeps the per-component
// complex images. Without noise both write the same projections, references and darks, to float
// rounding, for an odd and an even number of components.
TEST(RendererRun, HostPathAgreesWithThePerComponentImages) {
    for (const int components : {1, 2, 3, 4}) {
        SCOPED_TRACE(std::to_string(components) + " components");
        const auto run = [components](bool separately, TempDir& dir) {
            World world = fullChainWorld();
            useTubeSource(world, components);
            world.saveImageComponentsSeparately = separately;
            Renderer renderer(world);
            renderer.computeAll(outputPrefix(dir));
        };
        TempDir host;
        TempDir perComponent;
        run(false, host);
        run(true, perComponent);
        const auto expected = imagesIn(perComponent);
        const auto actual = imagesIn(host);
        ASSERT_EQ(actual.size(), 10u);
        for (const auto& [name, values] : actual) {
            SCOPED_TRACE(name);
            ASSERT_EQ(expected.count(name), 1u);
            const std::vector<float>& reference = expected.at(name);
            ASSERT_EQ(values.size(), reference.size());
            for (std::size_t p = 0; p < values.size(); ++p) {
                EXPECT_NEAR(values[p], reference[p], 1e-5 * std::abs(reference[p])) << p;
            }
        }
    }
}

TEST(RendererRun, CancelledBeforehandRendersNothing) {
    World world = exactWorld();
    ProgressLog progress;
    LogCapture log;
    TempDir dir;
    Renderer renderer(world);
    renderer.setProgressCallback(progress.callback());
    renderer.cancel();
    renderer.computeAll(outputPrefix(dir));
    EXPECT_TRUE(renderer.isCancelled());
    EXPECT_TRUE(fileNames(dir.path()).empty());
    EXPECT_TRUE(progress.all().empty());
    EXPECT_EQ(countStartingWith(log.messages(boost::log::trivial::info), "\n============ RUN TIME SUMMARY"), 0u);
    EXPECT_FALSE(renderer.getIntensityFalloff().empty()); // the tables are still prepared
}

// Cancelled from another thread while the first image is being reported: the run stops, no reference or
// dark is started, and every file on disk is a whole image, equal to that of an uninterrupted run.
TEST(RendererRun, CancelFromAnotherThreadStopsWithoutPartialImages) {
    World world = fullChainWorld();
    world.width = 48;
    world.height = 48;
    world.n = 40;
    world.setNcpu(3, false);
    TempDir complete;
    {
        World uninterrupted = world;
        Renderer renderer(uninterrupted);
        renderer.computeAll(outputPrefix(complete));
    }
    const auto reference = imagesIn(complete);

    TempDir dir;
    Renderer renderer(world);
    std::promise<void> firstReported;
    std::promise<void> cancelIssued;
    std::shared_future<void> cancelled = cancelIssued.get_future().share();
    std::mutex mutex;
    int reports = 0;
    renderer.setProgressCallback([&](int, int, int, double, int) {
        bool first = false;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            first = ++reports == 1;
        }
        if (first) {
            firstReported.set_value();
            cancelled.wait();
        }
    });
    std::thread run([&] { renderer.computeAll(outputPrefix(dir)); });
    firstReported.get_future().wait();
    renderer.cancel();
    cancelIssued.set_value();
    run.join();

    EXPECT_TRUE(renderer.isCancelled());
    const Names written = fileNames(dir.path());
    EXPECT_EQ(static_cast<int>(written.size()), reports);
    EXPECT_LT(written.size(), 40u);
    for (const std::string& name : written) {
        ASSERT_EQ(name.compare(0, 5, "proj_"), 0) << name;
        EXPECT_EQ(readImage(dir / name), reference.at(name)) << name;
    }
}

// A file that cannot be written fails the run with the writer's error; the later series are not started.
TEST(RendererRun, AnImageThatCannotBeWrittenFailsTheRun) {
    World world = exactWorld();
    world.setNcpu(2, false);
    ProgressLog progress;
    LogCapture log;
    TempDir dir;
    Renderer renderer(world);
    renderer.setProgressCallback(progress.callback());
    EXPECT_THROW(renderer.computeAll((dir / "missing").string() + "/"), std::invalid_argument);
    EXPECT_TRUE(progress.all().empty());
    EXPECT_TRUE(fileNames(dir.path()).empty());
    const std::vector<std::string> errors = log.messages(boost::log::trivial::error);
    // One record with the writer's reason after the words, none empty after them.
    EXPECT_GE(countStartingWith(errors, "Error while saving projection: "), 1u);
    EXPECT_EQ(countOf(errors, "Error while saving projection: "), 0u);
    EXPECT_EQ(countStartingWith(log.messages(boost::log::trivial::info), "\n============ RUN TIME SUMMARY"), 0u);
}

TEST(RendererRun, RefusesWhatItCannotRender) {
    {
        World world = exactWorld();
        ObjectSample unknown = halfSlab("Al", 2699.0, 0.001);
        unknown.clearMaterial();
        addComponent(world, unknown, "Mystery");
        TempDir dir;
        Renderer renderer(world);
        try {
            renderer.computeAll(outputPrefix(dir));
            ADD_FAILURE() << "an object without material was rendered";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot render the sample: the object \"Mystery\" has no material.");
        }
        EXPECT_TRUE(fileNames(dir.path()).empty());
    }
    {
        World world = exactWorld();
        world.n = 1;
        world.imageType = MCS_TOTAL_IMAGE;
        TempDir dir;
        Renderer renderer(world);
        EXPECT_THROW(renderer.computeAll(outputPrefix(dir)), std::invalid_argument);
    }
    {
        World world = exactWorld();
        Renderer renderer(world);
        EXPECT_THROW(renderer.setProgressCallback(ProgressCallback()), std::invalid_argument);
    }
}

// A device that cannot be selected fails the run instead of rendering on another device (id 999 exists on
// no machine; without a GPU every selection fails).
TEST(RendererRun, AGpuThatCannotBeSelectedFailsTheRun) {
    World world = exactWorld();
    world.setGPUids({999}, false);
    TempDir dir;
    Renderer renderer(world);
    try {
        renderer.computeAll(outputPrefix(dir));
        ADD_FAILURE() << "the run went on without its GPU";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Setting GPU id to 999 failed with the error: ", 0), 0u)
            << error.what();
    }
    EXPECT_TRUE(fileNames(dir.path()).empty());
}

// The GPU path renders the same images as the CPU path, to single-precision rounding.
TEST(RendererRunGpu, MatchesTheCpuImages) {
    QUILLON_REQUIRE_GPU();
    TempDir cpu;
    TempDir gpu;
    {
        World world = fullChainWorld();
        Renderer renderer(world);
        renderer.computeAll(outputPrefix(cpu));
    }
    {
        World world = fullChainWorld();
        world.setGPUids({0}, false);
        Renderer renderer(world);
        renderer.computeAll(outputPrefix(gpu));
    }
    const auto expected = imagesIn(cpu);
    const auto actual = imagesIn(gpu);
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [name, pixels] : expected) {
        const std::vector<float>& other = actual.at(name);
        for (std::size_t p = 0; p < pixels.size(); ++p) {
            EXPECT_NEAR(other[p], pixels[p], 1e-4f * std::abs(pixels[p]) + 1e-6f) << name << " " << p;
        }
    }
}
