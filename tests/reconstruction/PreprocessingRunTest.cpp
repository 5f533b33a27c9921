// The engine's input lists, progress steps, mean flat and dark images and processed stack, on series the
// tests write: reuse of finished files, refusal of unusable inputs, cancellation and failures.

#include "PreprocessingFixtures.h"

#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "reconstruction/InputSidecar.h"
#include "reconstruction/ReconstructionMatrices.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;
using boost::log::trivial::info;
using boost::log::trivial::warning;

namespace {

struct ProgressReport {
    float progress;
    float remaining;
    std::string step;
};

// Records every report of an engine; thread-safe like the worker's callable.
struct ProgressLog {
    std::mutex mutex;
    std::vector<ProgressReport> reports;

    void attach(Reconstruction& engine) {
        engine.setProgressCallback([this](float progress, float remaining, const std::string& step) {
            std::lock_guard<std::mutex> lock(mutex);
            reports.push_back({progress, remaining, step});
        });
    }
    bool sawStep(const std::string& step) const {
        return std::any_of(reports.begin(), reports.end(), [&](const ProgressReport& r) { return r.step == step; });
    }
    float lastProgress(const std::string& step) const {
        float last = -1.0f;
        for (const ProgressReport& r : reports) {
            if (r.step == step) {
                last = r.progress;
            }
        }
        return last;
    }
};

constexpr int width = 100;
constexpr int height = 50;

} // namespace

TEST(ReconstructionInputs, SetInputFilesReadsTheFirstProjection) {
    TempDir dir;
    const SeriesFolder series(dir.path(), 7, 5, 3, 1, 1);
    Reconstruction engine;
    engine.temporaryDirectory = "/a/tmp";
    engine.setInputFiles(series.projections, {}, series.references, series.darks);
    EXPECT_EQ(engine.imageWidth, 7);
    EXPECT_EQ(engine.imageHeight, 5);
    EXPECT_EQ(engine.projectionCount, 3);
    EXPECT_FLOAT_EQ(engine.pixelSizeX, 1e-5f);
    EXPECT_EQ(engine.processedProjectionsPath, "/a/tmp/processedProjs_7x5x3.raw");
}

TEST(ReconstructionInputs, EmptyOrUnreadableProjectionsAreRefused) {
    TempDir dir;
    writeFile(dir / "proj_0000.tif", "not a TIFF");
    Reconstruction engine;
    EXPECT_THROW(engine.setInputFiles({}, {}, {"ref.tif"}, {"dark.tif"}), std::invalid_argument);
    EXPECT_THROW(engine.setInputFiles({(dir / "proj_0000.tif").string()}, {}, {}, {}), std::invalid_argument);
    EXPECT_THROW(engine.setInputFiles({(dir / "missing.tif").string()}, {}, {}, {}), std::invalid_argument);
}

TEST(ReconstructionProgress, ReportsFractionAndRemainingTime) {
    Reconstruction engine;
    ProgressLog log;
    log.attach(engine);
    // Taken before the step starts, so that the step's own time is within the one measured here however the
    // machine schedules the test.
    const auto start = std::chrono::steady_clock::now();
    engine.startProgressStep(40, "Computing mean dark image");
    ASSERT_EQ(log.reports.size(), 1u);
    EXPECT_EQ(log.reports[0].progress, 0.0f);
    EXPECT_EQ(log.reports[0].remaining, -1.0f);
    EXPECT_EQ(log.reports[0].step, "Computing mean dark image");
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    for (int i = 0; i < 10; ++i) {
        engine.advanceProgressStep();
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const ProgressReport& tenth = log.reports.back();
    EXPECT_FLOAT_EQ(tenth.progress, 0.25f);
    // Remaining = elapsed / 0.25 − elapsed = 3 × elapsed.
    EXPECT_GE(tenth.remaining, 3.0 * 0.039);
    EXPECT_LE(tenth.remaining, 3.0 * elapsed + 0.01);
}

// A thread slow to report its radiograph (held in its report until every other radiograph is in the stack, as
// a thread descheduled between its count and its report would be) makes no smaller fraction come after a
// greater one: the threads' reports come one at a time in the order of their counts, the step's last being 1.
TEST(ReconstructionProgress, ReportsFromTheThreadsComeOneAtATimeInTheOrderOfTheirCounts) {
    constexpr int projections = 4;
    TempDir dir;
    const SeriesFolder series(dir.path(), width, height, projections, 1, 1);
    const auto engine = series.engine();
    engine->Nthreads = projections; // one radiograph per thread
    const std::string step = "Preprocessing radiographs CPU - 4 threads";
    // The stack is made under a temporary name at its full size, zeros until each radiograph is written in.
    const auto allWritten = [&] {
        for (const fs::directory_entry& entry : fs::directory_iterator(dir / "tmp")) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".processedProjs_", 0) == 0) {
                const std::vector<float> stack = readFloats(entry.path());
                return stack.size() == static_cast<std::size_t>(projections) * width * height &&
                       std::none_of(stack.begin(), stack.end(), [](float v) { return v == 0.0f; });
            }
        }
        return false;
    };
    std::atomic<bool> held{false};
    std::atomic<int> inside{0};
    std::mutex mutex;
    std::vector<float> fractions;
    engine->setProgressCallback([&](float progress, float, const std::string& name) {
        EXPECT_EQ(++inside, 1) << "one report at a time";
        if (name == step && progress > 0.0f && !held.exchange(true)) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!allWritten() && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(allWritten()) << "the other threads write their radiographs meanwhile";
        }
        if (name == step) {
            const std::lock_guard<std::mutex> lock(mutex);
            fractions.push_back(progress);
        }
        --inside;
    });
    engine->preprocessing();
    EXPECT_EQ(fractions, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
}

TEST(ReconstructionProgress, ACancelledRunCallsNoBackprojection) {
    Reconstruction engine;
    engine.cancelled = true;
    EXPECT_NO_THROW(engine.backprojection()); // the backprojections would raise without their inputs
}

TEST(MeanImages, AreTheMeansOfTheReferenceAndDarkImages) {
    TempDir dir;
    const SeriesFolder series(dir.path(), width, height, 2);
    const auto engine = series.engine();
    ProgressLog progress;
    progress.attach(*engine);
    engine->preprocessing();

    const std::vector<float> flat = readFloats(dir / "meanFlat_100x50.raw");
    const std::vector<float> dark = readFloats(dir / "meanDark_100x50.raw");
    ASSERT_EQ(fs::file_size(dir / "meanFlat_100x50.raw"), 20000u);
    ASSERT_EQ(fs::file_size(dir / "meanDark_100x50.raw"), 20000u);
    EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](float v) { return v == 2.0f; }));
    EXPECT_TRUE(std::all_of(dark.begin(), dark.end(), [](float v) { return v == 1.0f; }));
    EXPECT_EQ(progress.lastProgress("Computing mean reference image"), 1.0f);
    EXPECT_EQ(progress.lastProgress("Computing mean dark image"), 1.0f);

    // 1.5 between a dark of 1 and a flat of 2: −ln 0.5 in every pixel of both projections.
    const std::vector<float> stack = readFloats(engine->processedProjectionsPath);
    ASSERT_EQ(stack.size(), 2u * width * height);
    EXPECT_TRUE(std::all_of(stack.begin(), stack.end(), [](float v) { return std::abs(v - 0.6931472f) < 1e-6f; }));
}

// An unreadable reference is left out of the mean instead of counting as zeros, and of the step's progress.
TEST(MeanImages, SkipAnUnreadableReference) {
    TempDir dir;
    const SeriesFolder series(dir.path(), width, height, 1);
    writeFile(series.references[2], "broken");
    const auto engine = series.engine();
    ProgressLog progress;
    progress.attach(*engine);
    LogCapture log;
    engine->preprocessing();

    const std::vector<float> flat = readFloats(dir / "meanFlat_100x50.raw");
    EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](float v) { return v == 2.0f; }));
    EXPECT_FLOAT_EQ(progress.lastProgress("Computing mean reference image"), 29.0f / 30.0f);
    const auto warnings = log.messages(warning);
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const std::string& m) {
        return m.rfind("Reconstruction : Cannot read reference image " + series.references[2], 0) == 0;
    }));
}

TEST(MeanImages, NoReadableReferenceFails) {
    TempDir dir;
    const SeriesFolder series(dir.path(), width, height, 1, 2, 1);
    writeFile(series.references[0], "broken");
    writeFile(series.references[1], "broken");
    EXPECT_THROW(series.engine()->preprocessing(), std::invalid_argument);
    EXPECT_FALSE(fs::exists(dir / "meanFlat_100x50.raw"));
}

TEST(MeanImages, AreReloadedAndTheStackReused) {
    TempDir dir;
    const SeriesFolder series(dir.path(), width, height, 1, 3, 3);
    series.engine()->preprocessing();
    fs::remove(series.engine()->processedProjectionsPath);
    {
        const auto engine = series.engine();
        ProgressLog progress;
        progress.attach(*engine);
        LogCapture log;
        engine->preprocessing();
        EXPECT_TRUE(contains(log.messages(info), "Mean flat image reloaded."));
        EXPECT_TRUE(contains(log.messages(info), "Mean dark image reloaded."));
        EXPECT_FALSE(progress.sawStep("Computing mean reference image"));
        EXPECT_FALSE(progress.sawStep("Computing mean dark image"));
    }
    const auto engine = series.engine();
    LogCapture log;
    engine->preprocessing();
    const auto lines = log.messages(info);
    EXPECT_TRUE(contains(lines, "Radio preprocessing already done"));
    EXPECT_FALSE(contains(lines, "Mean flat image reloaded."));
}

// A short mean file (from an interrupted writer of another program) would be zero-filled: it is recomputed.
TEST(MeanImages, AShortMeanFileIsComputedAgain) {
    TempDir dir;
    const SeriesFolder series(dir.path(), width, height, 1, 2, 2);
    writeFile(dir / "meanFlat_100x50.raw", std::string(400, '\0'));
    const auto engine = series.engine();
    ProgressLog progress;
    progress.attach(*engine);
    engine->preprocessing();
    EXPECT_TRUE(progress.sawStep("Computing mean reference image"));
    EXPECT_EQ(fs::file_size(dir / "meanFlat_100x50.raw"), 20000u);
    EXPECT_EQ(readFloats(dir / "meanFlat_100x50.raw")[4999], 2.0f);
}

struct RefusedInput {
    const char* what;
    const char* file; // replaced in the series
    int width;
    int height;
    bool integerPixels;
    const char* messageStart;
};

const RefusedInput refusedInputs[] = {
    {"second reference of another size", "ref_0001.tif", 100, 49, false, "All flat images don't have the same size."},
    {"first dark of another size", "dark_0000.tif", 99, 50, false, "All dark images don't have the same size."},
    {"a projection of another size", "proj_0001.tif", 50, 100, false,
     "All projection images don't have the same size."},
    {"a reference of 16-bit pixels", "ref_0000.tif", 100, 50, true, "The image "},
};

TEST(PreprocessingInputs, ImagesOfAnotherSizeOrTypeAreRefused) {
    for (const RefusedInput& c : refusedInputs) {
        TempDir dir;
        const SeriesFolder series(dir.path(), width, height, 2, 2, 2);
        if (c.integerPixels) {
            const MemoryImagePtr image = createMemoryImage(UINT16, c.width, c.height, 1);
            writeToTiffFile(dir / c.file, *image);
        } else {
            writeUniformImage(dir / c.file, c.width, c.height, 1.0f);
        }
        const auto engine = series.engine();
        try {
            engine->preprocessing();
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const std::invalid_argument& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << c.what << ": " << message;
            EXPECT_NE(message.find(c.file), std::string::npos) << c.what << ": " << message;
        }
        EXPECT_FALSE(fs::exists(engine->processedProjectionsPath)) << c.what;
    }
}

TEST(PreprocessingInputs, FiltersNeedAPixelSizeAndACutoff) {
    TempDir dir;
    const SeriesFolder series(dir.path(), width, height, 1, 1, 1);
    writeUniformImage(series.projections[0], width, height, 1.5f, -1.0);
    auto engine = series.engine();
    engine->doRampFilter = true;
    EXPECT_THROW(engine->preprocessing(), std::invalid_argument);
    engine->doRampFilter = false;
    engine->deltaOverBeta = 100.0f;
    engine->waveLength = 5e-11f;
    engine->sampleCameraDist = 0.1f;
    EXPECT_THROW(engine->preprocessing(), std::invalid_argument);

    writeUniformImage(series.projections[0], width, height, 1.5f);
    engine = series.engine();
    engine->doRampFilter = true;
    engine->apodizationStart = 0.01f; // cut-off index (int)(0.01 · 100 · 0.5) = 0
    EXPECT_THROW(engine->preprocessing(), std::invalid_argument);
    EXPECT_FALSE(fs::exists(engine->processedProjectionsPath));
}

// A Paganin filter that reaches past the widest margin (δ/β absurdly large) is cut there, and the run says
// so with the kernel's weight past the margins (all of it, for a kernel this wide); the stack is still made.
// The images (a transmission of 0.5 everywhere) hold a sample at every border: the run says that too.
TEST(PreprocessingInputs, APaganinReachPastTheWidestMarginIsCutWithAWarning) {
    TempDir dir;
    const SeriesFolder series(dir.path(), 6, 4, 1, 1, 1);
    auto engine = series.engine();
    engine->deltaOverBeta = 1e9f;
    engine->waveLength = 5e-11f;
    engine->sampleCameraDist = 0.1f;
    std::vector<std::string> told;
    engine->setWarningCallback([&told](const std::string& message) { told.push_back(message); });
    engine->preprocessing();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].rfind("The Paganin filter reaches ", 0), 0u) << told[0];
    EXPECT_NE(told[0].find("its margins are cut to 1024 pixels"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("they weigh 100 % at the corners and 100 % in the middle"), std::string::npos) << told[0];
    EXPECT_EQ(told[1].rfind("Phase retrieval near the borders", 0), 0u) << told[1];
    EXPECT_TRUE(fs::exists(engine->processedProjectionsPath));
}

// A projection that cannot be read in the parallel loop fails the run and leaves no stack.
TEST(ProcessedStack, AnUnreadableProjectionFailsTheRun) {
    TempDir dir;
    const SeriesFolder series(dir.path(), width, height, 6, 1, 1);
    writeFile(series.projections[4], "broken");
    const auto engine = series.engine();
    engine->Nthreads = 3;
    EXPECT_THROW(engine->preprocessing(), std::runtime_error);
    EXPECT_EQ(entries(dir / "tmp"), std::vector<std::string>{});
}

TEST(ProcessedStack, ACancelledRunLeavesNoReusableStack) {
    TempDir dir;
    const SeriesFolder series(dir.path(), width, height, 8, 1, 1);
    const auto engine = series.engine();
    engine->Nthreads = 2;
    engine->setProgressCallback([&engine](float progress, float, const std::string& step) {
        if (step.rfind("Preprocessing radiographs CPU", 0) == 0 && progress > 0.0f) {
            std::lock_guard<std::mutex> lock(engine->mutex);
            engine->cancelled = true;
        }
    });
    engine->preprocessing();
    EXPECT_EQ(entries(dir / "tmp"), std::vector<std::string>{});

    const auto again = series.engine();
    LogCapture log;
    again->preprocessing();
    EXPECT_FALSE(contains(log.messages(info), "Radio preprocessing already done"));
    EXPECT_EQ(fs::file_size(again->processedProjectionsPath), 8u * width * height * 4u);
}

// The stack is made again when a setting it depends on changed, and reused when none did.
TEST(ProcessedStack, ChangedSettingsRebuildIt) {
    TempDir dir;
    const SeriesFolder series(dir.path(), 64, 32, 2, 1, 1);
    auto first = series.engine();
    first->preprocessing();
    const std::vector<float> plain = readFloats(first->processedProjectionsPath);

    auto filtered = series.engine();
    filtered->doRampFilter = true;
    filtered->apodizationStart = 0.5f;
    LogCapture log;
    filtered->preprocessing();
    EXPECT_FALSE(contains(log.messages(info), "Radio preprocessing already done"));
    const std::vector<float> ramped = readFloats(filtered->processedProjectionsPath);
    ASSERT_EQ(ramped.size(), plain.size());
    EXPECT_NEAR(plain[100], 0.6931472f, 1e-6f);
    EXPECT_GT(std::abs(ramped[100] - plain[100]), 0.1f); // a constant row is ramp-filtered to near 0

    auto same = series.engine();
    same->doRampFilter = true;
    same->apodizationStart = 0.5f;
    LogCapture again;
    same->preprocessing();
    EXPECT_TRUE(contains(again.messages(info), "Radio preprocessing already done"));
}

// The rule by which the desktop program keeps the processed stack across an edit of the reconstruction's
// geometry is the engine's own: the stack made with the settings before the edit is reused with those after it
// exactly when the rule says that the edit makes no other stack. The volume's region never matters; the rotation
// axis does for a scan weighted about it (an arc short of, or past, a whole number of turns) only.
TEST(ProcessedStack, AGeometryEditMakesAnotherStackExactlyWhenTheEngineMakesItAgain) {
    const struct {
        const char* name;
        double arcDegrees;
        float axisBefore;
        float axisAfter;
        int volumeAfter;
    } cases[] = {
        {"the region of a whole turn", 360.0, 0.0f, 0.0f, 48},
        {"the region of a short scan", 200.0, 0.0f, 0.0f, 48},
        {"the axis of a whole turn", 360.0, 0.0f, 1.5f, 64},
        {"the axis of two whole turns", 720.0, 0.5f, 2.5f, 64},
        {"the axis of a short scan", 200.0, 0.0f, 1.5f, 64},
        {"the axis past a turn", 540.0, 0.0f, -2.0f, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const SeriesFolder series(dir.path(), 64, 32, 4, 1, 1);
        World before;
        before.n = 4;
        before.width = 64;
        before.angleRange = c.arcDegrees;
        before.autoGeomConfig = false;
        before.volumeSize_x = 64;
        before.rotationAxis = c.axisBefore;
        World after = before;
        after.volumeSize_x = c.volumeAfter;
        after.rotationAxis = c.axisAfter;
        const auto engineOf = [&series](const World& world) {
            std::shared_ptr<Reconstruction> engine = series.engine();
            engine->angleRange = world.angleRange;
            engine->rotationAxisShift = world.rotationAxis;
            engine->volumeSizeX = world.volumeSize_x;
            return engine;
        };
        engineOf(before)->preprocessing();
        LogCapture log;
        engineOf(after)->preprocessing();
        const bool reused = contains(log.messages(info), "Radio preprocessing already done");
        EXPECT_EQ(reused, !geometryChangesProcessedStack(before, after));
    }
}

// A Paganin stack that an earlier release filtered with other margins (its record names them) is made again, as
// a stack of other settings is; one of these margins is reused.
TEST(ProcessedStack, APaganinStackOfOtherMarginsIsMadeAgain) {
    TempDir dir;
    const SeriesFolder series(dir.path(), 64, 32, 2, 1, 1);
    const auto paganin = [&series] {
        auto engine = series.engine();
        engine->deltaOverBeta = 100.0f;
        engine->waveLength = 5e-11f;
        engine->sampleCameraDist = 0.05f;
        return engine;
    };
    auto first = paganin();
    first->preprocessing();
    const std::string record = sidecarPath(first->processedProjectionsPath);
    std::ostringstream read;
    read << std::ifstream(record, std::ios::binary).rdbuf();
    std::string text = read.str();
    const std::string key = "paganinMargins ";
    const std::size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << text;
    {
        LogCapture log;
        paganin()->preprocessing();
        EXPECT_TRUE(contains(log.messages(info), "Radio preprocessing already done"));
    }
    text.replace(at + key.size(), text.find('\n', at) - at - key.size(), "mirroredPastTheReach");
    std::ofstream(record, std::ios::binary | std::ios::trunc) << text;
    LogCapture log;
    paganin()->preprocessing();
    EXPECT_FALSE(contains(log.messages(info), "Radio preprocessing already done"));
}

// One and three threads give the same stack.
TEST(ProcessedStack, ThreadCountDoesNotChangeIt) {
    TempDir dir;
    const SeriesFolder series(dir.path(), 32, 16, 7, 1, 1);
    for (int i = 0; i < 7; ++i) {
        std::vector<float> pixels(32 * 16);
        for (std::size_t k = 0; k < pixels.size(); ++k) {
            pixels[k] = 1.0f + 0.5f * std::sin(0.1f * static_cast<float>(k + 37 * i));
        }
        writeFloatImage(series.projections[i], 32, 16, pixels);
    }
    std::vector<float> stacks[2];
    const int threads[2] = {1, 3};
    for (int run = 0; run < 2; ++run) {
        auto engine = series.engine();
        engine->Nthreads = threads[run];
        engine->doRampFilter = true;
        engine->apodizationStart = 0.5f;
        engine->preprocessing();
        stacks[run] = readFloats(engine->processedProjectionsPath);
        fs::remove(engine->processedProjectionsPath);
    }
    EXPECT_EQ(stacks[0], stacks[1]);
}

// Images rewritten in place with the same size (a new render into the same folder) are never taken for the
// old ones: the mean images and the stack are made again from them, whether the stack was kept or removed
// by hand. Series: projections of 1.5, references of 2, darks of 1 (stack value −ln 0.5).
TEST(ReusedFiles, ImagesRewrittenWithTheSameSizeAreNotTakenForTheOldOnes) {
    const struct {
        const char* what;
        const char* file;
        float value;
        float stackValue; // of projection 1
        const char* recomputedStep;
    } rewrites[] = {
        {"a reference", "ref_0001.tif", 4.0f, 1.3862944f, "Computing mean reference image"}, // flat 3: −ln 0.25
        {"a dark", "dark_0000.tif", 0.0f, 0.4054651f, "Computing mean dark image"},          // dark 0.5: −ln(1/1.5)
        {"a projection", "proj_0001.tif", 1.25f, 1.3862944f, nullptr},                       // −ln 0.25
    };
    for (const auto& c : rewrites) {
        for (const bool removeStack : {false, true}) {
            TempDir dir;
            const SeriesFolder series(dir.path(), width, height, 2, 2, 2);
            series.engine()->preprocessing();
            writeUniformImage(dir / c.file, width, height, c.value);
            const auto engine = series.engine();
            if (removeStack) {
                fs::remove(engine->processedProjectionsPath);
            }
            ProgressLog progress;
            progress.attach(*engine);
            LogCapture log;
            engine->preprocessing();

            const std::string where = std::string(c.what) + (removeStack ? ", stack removed" : ", stack kept");
            EXPECT_FALSE(contains(log.messages(info), "Radio preprocessing already done")) << where;
            if (c.recomputedStep != nullptr) {
                EXPECT_TRUE(progress.sawStep(c.recomputedStep)) << where;
            }
            const std::vector<float> stack = readFloats(engine->processedProjectionsPath);
            ASSERT_EQ(stack.size(), 2u * width * height) << where;
            EXPECT_NEAR(stack.back(), c.stackValue, 1e-6f) << where;
        }
    }
}

// A mean image of the right size whose sidecar is missing (an older run) or names other images is
// computed again; one whose sidecar names these images as they are is reloaded.
TEST(ReusedFiles, AMeanImageIsReloadedOnlyWhenItsSidecarNamesTheImagesAsTheyAre) {
    TempDir dir;
    const SeriesFolder series(dir.path(), width, height, 1, 2, 2);
    series.engine()->preprocessing();
    const fs::path meanFlat = dir / "meanFlat_100x50.raw";
    EXPECT_TRUE(fs::exists(dir / "meanFlat_100x50.raw.inputs"));

    const struct {
        const char* what;
        bool dropSidecar;
        bool touchReference;
        bool reloaded;
    } cases[] = {
        {"unchanged", false, false, true},
        {"no sidecar", true, false, false},
        {"a reference written again with the same pixels", false, true, false},
    };
    for (const auto& c : cases) {
        writeFile(meanFlat, std::string(20000, '\0')); // zeros: taken only when reloaded
        if (c.dropSidecar) {
            fs::remove(dir / "meanFlat_100x50.raw.inputs");
        }
        if (c.touchReference) {
            writeUniformImage(series.references[0], width, height, 2.0f);
        }
        const auto engine = series.engine();
        fs::remove(engine->processedProjectionsPath);
        LogCapture log;
        engine->preprocessing();
        EXPECT_EQ(contains(log.messages(info), "Mean flat image reloaded."), c.reloaded) << c.what;
        EXPECT_EQ(readFloats(meanFlat)[0], c.reloaded ? 0.0f : 2.0f) << c.what;
    }
}

namespace {

// A disc of μ·t 0.4 (a transmission of e^−0.4, flats of 2, darks of 1) on 256 × 256 pixels of 1 µm, centred
// at (cx, cy) with a radius of 30 pixels; filtered with δ/β 1000 at 5 cm and 0.5 Å, a kernel that falls
// e-fold every 14 pixels.
void writeDisc(const fs::path& path, double cx, double cy) {
    const int side = 256;
    std::vector<float> pixels(static_cast<std::size_t>(side) * side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const bool inside = std::hypot(x - cx, y - cy) < 30.0;
            pixels[static_cast<std::size_t>(y) * side + x] = 1.0f + (inside ? std::exp(-0.4f) : 1.0f);
        }
    }
    writeFloatImage(path, side, side, pixels, 1e-6);
}

struct DiscCase {
    const char* what;
    double cx, cy;
    const char* border; // named by the warning, or null for none
};

} // namespace

// The run says what the Paganin filter's margins change only when they change a retrieved value by more than
// 1e-3: not for a disc well inside the images (its edge 98 pixels, 7 decay lengths, from every border), and,
// for a disc across a border, naming that border alone; a run that reuses the stack says it again.
TEST(PreprocessingInputs, ThePaganinBorderWarningSpeaksWhereTheMarginsChangeTheRetrieval) {
    const DiscCase cases[] = {{"centred", 127.5, 127.5, nullptr},
                              {"across the left border", 5.0, 127.5, "left"},
                              {"across the bottom border", 127.5, 250.0, "bottom"}};
    for (const DiscCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const SeriesFolder series(dir.path(), 256, 256, 1, 1, 1);
        writeDisc(series.projections[0], c.cx, c.cy);
        std::vector<std::string> told;
        const auto run = [&series, &told] {
            auto engine = series.engine();
            engine->deltaOverBeta = 1000.0f;
            engine->waveLength = 5e-11f;
            engine->sampleCameraDist = 0.05f;
            engine->setWarningCallback([&told](const std::string& message) { told.push_back(message); });
            engine->preprocessing();
        };
        run();
        if (c.border == nullptr) {
            EXPECT_EQ(told, std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].rfind("Phase retrieval near the borders", 0), 0u) << told[0];
        const std::size_t first = told[0].find("(at the borders themselves: ");
        ASSERT_NE(first, std::string::npos) << told[0];
        const std::string named = told[0].substr(first, told[0].find(')', first) - first);
        for (const char* border : {"left", "right", "top", "bottom"}) {
            EXPECT_EQ(named.find(border) != std::string::npos, std::string(border) == c.border) << told[0];
        }
        LogCapture log;
        run();
        EXPECT_TRUE(contains(log.messages(info), "Radio preprocessing already done"));
        ASSERT_EQ(told.size(), 2u);
        EXPECT_EQ(told[1], told[0]);
    }
}
